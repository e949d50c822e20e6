#ifndef KW_SERVER_JNI_SUPPORT_EXCEPTION_H
#define KW_SERVER_JNI_SUPPORT_EXCEPTION_H

#include "KwJniServerDefs.h"

#include "KwServerException.h"

// A failure of the JNI support layer detected on the native side.
class KW_API KwServerJniSupportException : public KwServerException {
public:
    // message may be null; the exception keeps its own copy.
    explicit KwServerJniSupportException(const char* message);
    KwServerJniSupportException(const KwServerJniSupportException& other) = default;
    KwServerJniSupportException& operator=(const KwServerJniSupportException& other) = default;
    ~KwServerJniSupportException() override;

    KwServerJniSupportException* clone() const override;
    const char* getClassName() override;
};

#endif
