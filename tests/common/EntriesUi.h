/*
 * Stands in for the interface during a harvest and records what the run reports. Each entry passed
 * to AddResult is copied into entries in order of arrival. Progress calls do nothing, and an error
 * becomes a test failure.
 */
#pragma once

#include "harvest/HarvestRun.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace talvento::test {

// A run over named files, as the command line makes it, that keeps the new entries.
class EntriesUi final : public HarvestUi
{
public:
    std::vector<std::string> entries;

    void BeginRun() override { }
    void ShowScanning() override { }
    void SetProgressMax(std::size_t) override { }
    void StepProgress() override { }
    void ShowCurrentFile(std::string_view) override { }
    void ShowParsingText() override { }
    void PasteClipboard() override { }
    void AddResult(std::string_view entry) override { entries.emplace_back(entry); }
    void EnableStart() override { }
    void FinishRun(std::size_t) override { }
    // ADD_FAILURE marks the test as failed without leaving it, so the run goes on.
    void ShowError(std::string_view message) override { ADD_FAILURE() << message; }
    SourceMode selectedSource() override { return SourceMode::Folder; }
    std::optional<std::string> pickFolder() override { return std::nullopt; }
};

} // namespace talvento::test
