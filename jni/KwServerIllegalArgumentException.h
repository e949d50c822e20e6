#ifndef KW_SERVER_ILLEGAL_ARGUMENT_EXCEPTION_H
#define KW_SERVER_ILLEGAL_ARGUMENT_EXCEPTION_H

#include "KwJniServerDefs.h"

#include "KwServerJniSupportException.h"

// An illegal argument given to the library.
class KW_API KwServerIllegalArgumentException : public KwServerJniSupportException {
public:
    // message may be null; the exception keeps its own copy.
    explicit KwServerIllegalArgumentException(const char* message);
    KwServerIllegalArgumentException(const KwServerIllegalArgumentException& other) = default;
    KwServerIllegalArgumentException& operator=(const KwServerIllegalArgumentException& other) =
        default;
    ~KwServerIllegalArgumentException() override;

    KwServerIllegalArgumentException* clone() const override;
    const char* getClassName() override;
};

#endif
