#ifndef KW_SERVER_TIMEOUT_EXCEPTION_H
#define KW_SERVER_TIMEOUT_EXCEPTION_H

#include "KwJniServerDefs.h"

#include "KwServerJniSupportException.h"

// A timed call that ran out of time, or that never started because the
// server's late calls were at their limit. The message names the service,
// the client context identifier if the call had one, and the limit.
class KW_API KwServerTimeoutException : public KwServerJniSupportException {
public:
    // message may be null; the exception keeps its own copy.
    explicit KwServerTimeoutException(const char* message);
    KwServerTimeoutException(const KwServerTimeoutException& other) = default;
    KwServerTimeoutException& operator=(const KwServerTimeoutException& other) = default;
    ~KwServerTimeoutException() override;

    KwServerTimeoutException* clone() const override;
    const char* getClassName() override;
};

#endif
