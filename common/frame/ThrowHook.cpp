// Every throw in the program passes here first: the site is recorded without allocating
// (the exception may be bad_alloc), then the runtime's own __cxa_throw takes over.
// No C++ library headers here: they declare __cxa_throw with a different (ABI-equal) type.
#include "ThrowRecord.h"

#include <dlfcn.h>
#include <unwind.h>

namespace {

thread_local TThrowRecord tLastThrow;
thread_local bool tRecording = false;

using TCxaThrow = void (*)(void *, void *, void (*)(void *));

_Unwind_Reason_Code CollectFrame(struct _Unwind_Context *context, void *arg)
{
    auto *record = static_cast<TThrowRecord *>(arg);
    if (record->Count >= TThrowRecord::MaxFrames)
        return _URC_END_OF_STACK;
    const _Unwind_Ptr ip = _Unwind_GetIP(context);
    if (ip == 0)
        return _URC_END_OF_STACK;
    record->Frames[record->Count++] = reinterpret_cast<void *>(ip);
    return _URC_NO_REASON;
}

} // namespace

const TThrowRecord &LastThrowRecord()
{
    return tLastThrow;
}

extern "C" [[noreturn]] void __cxa_throw(void *object, void *type, void (*destructor)(void *))
{
    static const auto realThrow = reinterpret_cast<TCxaThrow>(dlsym(RTLD_NEXT, "__cxa_throw"));
    if (!tRecording) {
        tRecording = true;
        tLastThrow.Object = object;
        tLastThrow.Address = __builtin_return_address(0);
        tLastThrow.Count = 0;
        _Unwind_Backtrace(&CollectFrame, &tLastThrow);
        // The first frame is this hook itself.
        if (tLastThrow.Count > 0) {
            for (std::size_t i = 1; i < tLastThrow.Count; ++i)
                tLastThrow.Frames[i - 1] = tLastThrow.Frames[i];
            --tLastThrow.Count;
        }
        tRecording = false;
    }
    realThrow(object, type, destructor);
    __builtin_unreachable();
}
