#pragma once

#include <string>
#include <utility>
#include <variant>

namespace wrenlow::render
{

// Why something could not be done, as one line for the user.
struct Error
{
    std::string message;
};

// A value, or the reason there is none. Lets each step of the renderer stop
// with a message instead of an exception, so main() has one place to report.
template <typename T> class Expected
{
public:
    Expected(T value) : state(std::move(value)) {}
    Expected(Error error) : state(std::move(error)) {}

    bool ok() const noexcept { return std::holds_alternative<T>(state); }

    const T& value() const& { return std::get<T>(state); }
    T& value() & { return std::get<T>(state); }
    T&& value() && { return std::get<T>(std::move(state)); }

    const std::string& error() const { return std::get<Error>(state).message; }

private:
    std::variant<T, Error> state;
};

} // namespace wrenlow::render
