#ifndef KW_SERVER_JNI_CLASS_CAST_EXCEPTION_H
#define KW_SERVER_JNI_CLASS_CAST_EXCEPTION_H

#include "KwJniServerDefs.h"

#include "KwServerJniSupportException.h"

// A Java value of the wrong type, such as a service result that is not a string array.
class KW_API KwServerJniClassCastException : public KwServerJniSupportException {
public:
    // message may be null; the exception keeps its own copy.
    explicit KwServerJniClassCastException(const char* message);
    KwServerJniClassCastException(const KwServerJniClassCastException& other) = default;
    KwServerJniClassCastException& operator=(const KwServerJniClassCastException& other) = default;
    ~KwServerJniClassCastException() override;

    KwServerJniClassCastException* clone() const override;
    const char* getClassName() override;
};

#endif
