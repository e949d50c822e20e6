#ifndef KW_TIME_LIMIT_H
#define KW_TIME_LIMIT_H

#include "KwJniServerDefs.h"

#include <chrono>

// How long a timed call may take, in whole milliseconds from the moment the
// call starts. Any value can be held; a timed call refuses one below 1 ms
// with a KwServerIllegalArgumentException before any Java runs (the untimed
// forms are the way to wait without a limit).
//
//     server.invokeService("echo", 1, args, &count, KwTimeLimit(250));
//     server.invokeService("echo", 1, args, &count, KwTimeLimit(std::chrono::seconds(2)));
class KW_API KwTimeLimit {
public:
    explicit constexpr KwTimeLimit(long long milliseconds) : _milliseconds(milliseconds) {}
    // Any duration that converts to milliseconds without loss (seconds,
    // minutes, milliseconds).
    explicit constexpr KwTimeLimit(std::chrono::milliseconds limit)
        : _milliseconds(static_cast<long long>(limit.count())) {}

    constexpr long long milliseconds() const { return _milliseconds; }

private:
    long long _milliseconds;
};

#endif
