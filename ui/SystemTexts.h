#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace talvento {

// The system's own texts, worded here once: the engine reports counts and causes, and the window
// (and a test's recorder of the window's steps) words them. Plain C++, so that the engine's tests
// can word a run's steps exactly as the window does.

// The activity panel while the Folder source's files are listed.
inline constexpr std::string_view ScanningText = "Create source-list of files!";
// The activity panel while a text box's lines are read.
inline constexpr std::string_view ParsingText = "Parsing TEXT";
// The activity panel once a run has come to its full end (the typo is the system's own).
inline constexpr std::string_view CompletedText = "COMPLITED!";

// The closing message of a run: "Parsed N proxies", and a second line when files were skipped.
inline std::string closingMessage(std::size_t resultLines, std::size_t unreadFiles)
{
    std::string message = "Parsed ";
    message.append(std::to_string(resultLines)).append(" proxies");
    if (unreadFiles == 1) {
        message.append("\n1 file could not be read");
    } else if (unreadFiles > 1) {
        message.append("\n").append(std::to_string(unreadFiles)).append(" files could not be read");
    }
    return message;
}

} // namespace talvento
