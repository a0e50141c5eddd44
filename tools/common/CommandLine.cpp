/*
 * Holds the parts of command-line reading that need no knowledge of a program's option table:
 * spotting options, wording errors, aligning the help list and checking numbers. Errors travel
 * back as values, and only printMessage writes them out; refuseCommandLine builds on it and hands
 * back the exit status.
 */
#include "CommandLine.h"

#include "ValueText.h"

#include <algorithm>
#include <cstdio>

namespace wrenlow::cli
{

namespace detail
{
// "-" alone names standard input or output in many tools: a file here.
bool looksLikeOption(std::string_view arg) noexcept
{
    // The size test also covers empty text before arg[0] is read. "--" and "-5" both count as
    // options, so the parser has to pick out "--" itself.
    return arg.size() > 1 && arg[0] == '-';
}

Error unknownOption(std::string_view name)
{
    return Error{"unknown option '" + std::string(name) + "'"};
}

Error takesNoValue(std::string_view name)
{
    return Error{std::string(name) + " takes no value"};
}

Error needsValue(std::string_view name, std::string_view valueName)
{
    return Error{std::string(name) + " needs " + std::string(valueName)};
}

std::string alignedOptionList(const std::vector<OptionColumns>& rows)
{
    // The longest left column plus a gap of two sets the width: with entries of 10 and 14
    // characters, every help text starts after 16.
    std::size_t width = 0;
    for (const auto& row : rows)
        width = std::max(width, row.left.size() + 2);

    std::string text;
    for (const auto& row : rows)
    {
        auto left = row.left;
        left.resize(width, ' ');
        text += left + std::string(row.help) + "\n";
    }
    return text;
}
} // namespace detail

Expected<long long> parseWholeNumber(std::string_view option, std::string_view text, long long minimum,
                                     long long maximum)
{
    const auto number = parseInteger(text);
    // Both bounds are accepted; text that is not a number and a number out of range give the same
    // message.
    if (!number || *number < minimum || *number > maximum)
        return Error{std::string(option) + " needs a whole number from " + std::to_string(minimum) + " to " +
                     std::to_string(maximum) + ", got '" + std::string(text) + "'"};
    return *number;
}

Expected<int> parseBlockLength(std::string_view text)
{
    const auto frames = parseWholeNumber("--block", text, 1, maxBlockLength);
    if (!frames.ok())
        return Error{frames.error()};
    // The cast cannot lose anything: the value is at most maxBlockLength, 65536.
    return static_cast<int>(frames.value());
}

std::string messageLine(std::string_view program, std::string_view message)
{
    return std::string(program) + ": " + std::string(message);
}

void printMessage(std::string_view program, std::string_view message)
{
    std::fprintf(stderr, "%s\n", messageLine(program, message).c_str());
}

int refuseCommandLine(std::string_view program, std::string_view message)
{
    printMessage(program, std::string(message) + " (see --help)");
    return exitBadArguments;
}

} // namespace wrenlow::cli
