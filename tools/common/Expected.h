#pragma once

// The one way the command-line tools and their libraries say that something
// could not be done. Plain C++: the LV2 tools link no JUCE.

#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace wrenlow::cli
{

// Why something could not be done, as one line for the user.
struct Error
{
    std::string message;
};

// A value, or the reason there is none. Lets each step stop with a message
// instead of an exception, so main() has one place to report and to choose
// the exit status.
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

// A step that gives nothing back but may fail: `return {};` when it worked.
template <> class Expected<void>
{
public:
    Expected() = default;
    Expected(Error error) : problem(std::move(error)) {}

    bool ok() const noexcept { return !problem.has_value(); }

    const std::string& error() const { return problem->message; }

private:
    std::optional<Error> problem;
};

} // namespace wrenlow::cli
