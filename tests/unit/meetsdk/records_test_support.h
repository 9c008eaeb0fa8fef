#pragma once
// Shared helpers of the record tests: read a record from JSON text, and the
// samples that every record is checked with.

#include "meetsdk/mtsdk/records.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace records_test {

template <class R>
mtsdk::ReadResult Read(std::string_view text, R& record)
{
    netkit::JsonDocument doc;
    if (!doc.Parse(text))
        return { false, "<not JSON>" };
    return mtsdk::FromJson(*doc.Root(), record);
}

// True when every optional member of `record` still holds its default value.
template <class R>
bool OptionalsAreDefault(const R& record)
{
    const R fresh {};
    bool same = true;
    std::apply([&](const auto&... field) {
        ((same = same && (field.required || record.*(field.member) == fresh.*(field.member))), ...);
    }, R::RecordFields());
    return same;
}

struct Outcome {
    mtsdk::ReadResult read;
    std::string written;     // the record read, written again
    bool rereadEqual { false };
    bool optionalsDefault { false };
    std::string defaults;    // a new record, written
};

// One record type with its texts: `full` sets every member to a value that is
// not the default, in the order of the record's table; `minimal` leaves out
// every optional member (empty when the record has none).
struct Sample {
    std::string name;
    std::string full;
    std::string minimal;
    std::function<Outcome(std::string_view)> run;
};

template <class R>
Sample MakeSample(std::string name, std::string full, std::string minimal = {})
{
    Sample sample { std::move(name), std::move(full), std::move(minimal), {} };
    sample.run = [](std::string_view text) {
        Outcome outcome;
        R record {};
        outcome.read = Read(text, record);
        outcome.written = mtsdk::ToJson(record);
        R again {};
        Read(outcome.written, again);
        outcome.rereadEqual = again == record;
        outcome.optionalsDefault = OptionalsAreDefault(record);
        outcome.defaults = mtsdk::ToJson(R {});
        return outcome;
    };
    return sample;
}

const std::vector<Sample>& AllSamples();

// Hands `texts` to records_check.py (Python's json module), one per line.
// Empty when every text passed; otherwise what failed.
std::string PythonRejects(const std::vector<std::string>& texts);

} // namespace records_test
