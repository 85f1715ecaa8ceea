// Arbitrary bytes in arbitrary chunks through the line framer, against a model that
// takes one byte at a time: the same lines and overflow reports in the same order, and
// never more than the limit of an unfinished line held between reads.
#include "LineFramer.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

// Only CR LF ends a line; an unfinished line longer than the limit loses its oldest
// whole blocks of `limit` bytes, one overflow report each (a trailing CR may still
// become half of a terminator, so it does not count yet).
class Model
{
public:
    explicit Model(std::size_t limit) : FLimit(limit) {}

    void Byte(char c)
    {
        if (c == '\n' && !FPending.empty() && FPending.back() == '\r') {
            FPending.pop_back();
            Events.push_back("L" + FPending);
            FPending.clear();
            return;
        }
        FPending.push_back(c);
        while (FPending.size() - (FPending.back() == '\r' ? 1 : 0) > FLimit) {
            FPending.erase(0, FLimit);
            Events.push_back("O");
        }
    }
    std::size_t Pending() const { return FPending.size(); }

    std::vector<std::string> Events;

private:
    std::size_t FLimit;
    std::string FPending;
};

void Collect(const TLineBatch &batch, std::vector<std::string> &events)
{
    qsizetype overflow = 0;
    for (qsizetype i = 0; i <= batch.Lines.size(); ++i) {
        for (; overflow < batch.Overflows.size() && batch.Overflows[overflow] <= i; ++overflow)
            events.push_back("O");
        if (i < batch.Lines.size())
            events.push_back("L" + batch.Lines[i].toStdString());
    }
    check(overflow == batch.Overflows.size());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzedDataProvider input(data, size);
    const auto limit = input.ConsumeIntegralInRange<qsizetype>(1, 48);
    TLineFramer framer(limit);
    Model model{std::size_t(limit)};
    std::vector<std::string> events;
    while (input.remaining_bytes() > 0) {
        const std::string chunk =
            input.ConsumeBytesAsString(input.ConsumeIntegralInRange<std::size_t>(0, 200));
        TLineBatch batch;
        framer.Feed(chunk.data(), qsizetype(chunk.size()), batch);
        Collect(batch, events);
        for (const char c : chunk)
            model.Byte(c);
        check(framer.Pending() == qsizetype(model.Pending()));
        check(framer.Pending() <= limit + 1);
        for (const QByteArray &line : batch.Lines)
            check(line.size() <= limit && !line.contains("\r\n"));
    }
    check(events == model.Events);
    return 0;
}
