// TPassFlusher: sends what streams were given during one pass of the event loop when
// the loop comes round again, before it polls. A line written to fifteen connections
// costs fifteen sends and nothing else: no posted event and no wake-up per connection,
// and everything one pass wrote to a connection goes out in one send.
#pragma once

class TTcpStream;

class TPassFlusher
{
public:
    // The stream's Flush runs once at the start of the next pass of this thread's loop.
    static void Schedule(TTcpStream *stream);
    // Sends for every scheduled stream now, when the caller knows a burst of work is done.
    static void FlushNow();
    // Forgets a scheduled stream; for a stream that closes or goes away.
    static void Cancel(TTcpStream *stream);
};
