#ifndef KW_SERVER_EXCEPTION_H
#define KW_SERVER_EXCEPTION_H

#include "KwJniServerDefs.h"

#include "KwCloneable.h"

#include <memory>

// Abstract root of every exception the library throws. Holds a display text,
// a message and a stack trace, each null or an owned copy; the display text is
// composed from the class name and message on first use.
//
// The display text is allocated through KwPool (it is the KwStringUtil result
// itself); the message and stack trace use the global array new/delete. Each
// text is always released by the counterpart of its allocator.
class KW_API KwServerException : public KwCloneable {
public:
    KwServerException(const KwServerException& other);
    // Takes the texts over; throwing an exception moves it.
    KwServerException(KwServerException&& other) noexcept;
    KwServerException& operator=(const KwServerException& other);
    virtual ~KwServerException();

    KwServerException* clone() const override = 0;
    virtual const char* getClassName() = 0;
    // The composed (or set) display text: "<class name>: <message>", or the
    // class name alone when there is no message. Composed once; a later
    // setMessage does not change it, setToString(nullptr) has it recomposed.
    virtual const char* toString();
    virtual const char* getMessage();
    virtual const char* getStackTrace();

    // Each stores a fresh copy of its argument (null leaves the text null).
    // The argument may be the text currently held.
    void setToString(const char* toString);
    void setMessage(const char* message);
    void setStackTrace(const char* stackTrace);

protected:
    KwServerException();
    KW_INTERNAL void _init(const char* toString, const char* message, const char* stackTrace);
    // Takes `message` (from the global array storage) as the message,
    // without a copy.
    KW_INTERNAL void _adoptMessage(std::unique_ptr<char[]> message) noexcept;

private:
    char* _toString;
    char* _message;
    char* _stackTrace;
};

#endif
