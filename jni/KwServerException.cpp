#include "KwServerException.h"

#include "KwPool.h"
#include "KwStringUtil.h"

#include <memory>

namespace {

using GlobalText = std::unique_ptr<char[]>;

void releasePooled(char* text) noexcept {
    // A host's delete function need not accept null.
    if (text != nullptr) {
        KwPool::deleteArray(text);
    }
}

}  // namespace

KwServerException::KwServerException()
    : _toString(nullptr), _message(nullptr), _stackTrace(nullptr) {}

// Delegating to the default constructor makes the object complete before any
// copy is made, so a failing copy runs the destructor and frees the others.
KwServerException::KwServerException(const KwServerException& other) : KwServerException() {
    setToString(other._toString);
    setMessage(other._message);
    setStackTrace(other._stackTrace);
}

KwServerException::KwServerException(KwServerException&& other) noexcept
    : _toString(other._toString), _message(other._message), _stackTrace(other._stackTrace) {
    other._toString = nullptr;
    other._message = nullptr;
    other._stackTrace = nullptr;
}

KwServerException& KwServerException::operator=(const KwServerException& other) {
    if (this != &other) {
        // Copy everything before releasing anything, so a failed copy leaves
        // this object as it was.
        KwPoolArray toString = KwPoolArray(KwStringUtil::copy(other._toString));
        GlobalText message = KwStringUtil::copyText(other._message);
        GlobalText stackTrace = KwStringUtil::copyText(other._stackTrace);
        releasePooled(_toString);
        delete[] _message;
        delete[] _stackTrace;
        _toString = toString.release();
        _message = message.release();
        _stackTrace = stackTrace.release();
    }
    return *this;
}

KwServerException::~KwServerException() {
    releasePooled(_toString);
    delete[] _message;
    delete[] _stackTrace;
}

// The fields are already null from construction; the setters release whatever
// a subclass may have set before, so calling this again does not leak.
void KwServerException::_init(const char* toString, const char* message, const char* stackTrace) {
    setToString(toString);
    setMessage(message);
    setStackTrace(stackTrace);
}

void KwServerException::setToString(const char* toString) {
    // Copy first: the argument may be the text being replaced.
    char* copy = KwPoolArray(KwStringUtil::copy(toString)).release();
    releasePooled(_toString);
    _toString = copy;
}

void KwServerException::setMessage(const char* message) {
    _adoptMessage(KwStringUtil::copyText(message));
}

void KwServerException::_adoptMessage(std::unique_ptr<char[]> message) noexcept {
    delete[] _message;
    _message = message.release();
}

void KwServerException::setStackTrace(const char* stackTrace) {
    char* copy = KwStringUtil::copyText(stackTrace).release();
    delete[] _stackTrace;
    _stackTrace = copy;
}

const char* KwServerException::toString() {
    if (_toString == nullptr) {
        // Virtual calls, so a subclass's own message and name take part.
        const char* message = getMessage();
        const char* className = getClassName();
        if (className == nullptr) {
            className = "";
        }
        if (message != nullptr) {
            _toString = KwStringUtil::concatStrings(className, ": ", message,
                                                    static_cast<const char*>(nullptr));
        } else {
            _toString = KwStringUtil::concatStrings(className, static_cast<const char*>(nullptr));
        }
    }
    return _toString;
}

const char* KwServerException::getMessage() {
    return _message;
}

const char* KwServerException::getStackTrace() {
    return _stackTrace;
}
