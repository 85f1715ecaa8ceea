// Where the last exception of a thread was thrown: filled by the throw hook, read by
// TThrowTracker. Plain data, so that recording never allocates.
#pragma once

#include <cstddef>

struct TThrowRecord
{
    static constexpr std::size_t MaxFrames = 64;

    void *Object = nullptr;
    void *Address = nullptr;
    std::size_t Count = 0;
    void *Frames[MaxFrames] = {};
};

const TThrowRecord &LastThrowRecord();
