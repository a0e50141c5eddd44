#pragma once

// The command line as every tool of the project reads it: a table of options
// per program, "--name value" or "--name=value", files in between, "--" to
// end the options; one line "program: message" on standard error for what
// went wrong, and the same exit statuses. Plain C++: the LV2 tools link no
// JUCE.

#include "Expected.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace wrenlow::cli
{

inline constexpr int exitFailed = 1;       // the work was tried and failed
inline constexpr int exitBadArguments = 2; // the command line was refused; nothing was done

// The block lengths both renderers take.
inline constexpr int maxBlockLength = 65536;

// One row of a program's option table.
template <typename Target> struct Option
{
    std::string_view name;      // "--set"
    std::string_view shortName; // "-o", or empty
    std::string_view valueName; // empty for a flag
    std::string_view help;      // for the generated option list
    Expected<void> (*apply)(Target&, std::string_view value);

    bool takesValue() const noexcept { return !valueName.empty(); }
};

namespace detail
{
template <typename> struct MemberOf;
template <typename Class, typename Type> struct MemberOf<Type Class::*>
{
    using Target = Class;
};
template <auto member> using TargetOf = typename MemberOf<decltype(member)>::Target;

bool looksLikeOption(std::string_view arg) noexcept;
Error unknownOption(std::string_view name);
Error takesNoValue(std::string_view name);
Error needsValue(std::string_view name, std::string_view valueName);

struct OptionColumns
{
    std::string left; // "  -o, --output-dir DIR"
    std::string_view help;
};
std::string alignedOptionList(const std::vector<OptionColumns>& rows);
} // namespace detail

// Ready-made actions for the plainest rows: a flag that switches a member on,
// and a value kept as its text.
template <auto member> Expected<void> setFlag(detail::TargetOf<member>& target, std::string_view)
{
    target.*member = true;
    return {};
}

template <auto member> Expected<void> setText(detail::TargetOf<member>& target, std::string_view value)
{
    target.*member = std::string(value);
    return {};
}

// Reads `args` (the command line without the program's name) into `target`,
// applying each option of `table` where it stands, so a later one can
// override an earlier one. Returns the files, in order.
template <typename Target, std::size_t N>
Expected<std::vector<std::string>> parseCommandLine(const std::vector<std::string>& args,
                                                    const Option<Target> (&table)[N], Target& target)
{
    std::vector<std::string> files;
    auto optionsEnded = false;

    for (std::size_t i = 0; i < args.size(); ++i)
    {
        const std::string_view arg = args[i];
        if (optionsEnded || !detail::looksLikeOption(arg))
        {
            files.push_back(args[i]);
            continue;
        }
        if (arg == "--")
        {
            optionsEnded = true;
            continue;
        }

        const auto equals = arg.find('=');
        const auto name = arg.substr(0, equals);
        const Option<Target>* option = nullptr;
        for (const auto& row : table)
            if (option == nullptr && (row.name == name || (!row.shortName.empty() && row.shortName == name)))
                option = &row;
        if (option == nullptr)
            return detail::unknownOption(name);

        std::string_view value;
        if (equals != std::string_view::npos)
        {
            if (!option->takesValue())
                return detail::takesNoValue(option->name);
            value = arg.substr(equals + 1);
        }
        else if (option->takesValue())
        {
            if (i + 1 >= args.size())
                return detail::needsValue(option->name, option->valueName);
            value = args[++i]; // taken as given, even when it looks like an option
        }

        if (auto applied = option->apply(target, value); !applied.ok())
            return Error{applied.error()};
    }
    return files;
}

// The options part of --help: one line per row in the table's order, the
// help texts lined up in one column.
template <typename Target, std::size_t N> std::string optionList(const Option<Target> (&table)[N])
{
    std::vector<detail::OptionColumns> rows;
    for (const auto& option : table)
        rows.push_back(
            {"  " + (option.shortName.empty() ? std::string() : std::string(option.shortName) + ", ") +
                 std::string(option.name) + (option.takesValue() ? " " + std::string(option.valueName) : ""),
             option.help});
    return detail::alignedOptionList(rows);
}

// --block N: a whole number of frames from 1 to maxBlockLength.
Expected<int> parseBlockLength(std::string_view text);

// A number option's value: a whole number from `minimum` to `maximum`.
Expected<long long> parseWholeNumber(std::string_view option, std::string_view text, long long minimum,
                                     long long maximum);

// "program: message", the form of every line a tool writes on standard error.
std::string messageLine(std::string_view program, std::string_view message);
void printMessage(std::string_view program, std::string_view message);

// Reports a refused command line, pointing at --help, and gives its exit status.
int refuseCommandLine(std::string_view program, std::string_view message);

} // namespace wrenlow::cli
