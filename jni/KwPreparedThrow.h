#ifndef KW_PREPARED_THROW_H
#define KW_PREPARED_THROW_H

#include "KwJniServerDefs.h"

class KwJavaException;

// A native exception made in the storage of a C++ throw and not thrown yet.
// Made there, a failure that the library carries out to its entry point is
// thrown without a heap copy to move from. The one owner either releases it
// to be thrown or drops it, which destroys the object and frees the storage.
class KwPreparedThrow {
public:
    KwPreparedThrow() noexcept : _exception(nullptr) {}
    // Takes over `exception`: an object of the class it is to be thrown as,
    // constructed at the start of storage from __cxa_allocate_exception.
    // Each class derived from KwJavaException has one base class, so the
    // KwJavaException part starts where the object does.
    explicit KwPreparedThrow(KwJavaException* exception) noexcept : _exception(exception) {}
    KwPreparedThrow(KwPreparedThrow&& other) noexcept : _exception(other.release()) {}
    // Checked inline: a call that did not fail passes an empty one around.
    KwPreparedThrow& operator=(KwPreparedThrow&& other) noexcept {
        if (this != &other) {
            if (_exception != nullptr) {
                _drop();
            }
            _exception = other.release();
        }
        return *this;
    }
    ~KwPreparedThrow() {
        if (_exception != nullptr) {
            _drop();
        }
    }

    KwPreparedThrow(const KwPreparedThrow&) = delete;
    KwPreparedThrow& operator=(const KwPreparedThrow&) = delete;

    explicit operator bool() const noexcept { return _exception != nullptr; }

    // Hands the exception over, to be thrown by throwReleased; this owner is
    // left empty.
    KwJavaException* release() noexcept {
        KwJavaException* exception = _exception;
        _exception = nullptr;
        return exception;
    }

    // Throws a released exception as its own class; never returns. Declared
    // with a result (char** or int, those of the library's entry points) so
    // that a function with that result can end in
    // `return KwPreparedThrow::throwReleased<Result>(exception);`, which
    // compilers make a tail call when nothing is left to clean up, as this
    // function's own call of __cxa_throw is: the caller's frame is then gone
    // before the throw, and the unwinder, which visits every frame between
    // the throw and the handler twice, has one frame less to visit.
    template <typename Result>
    static Result throwReleased(KwJavaException* exception);

    // The destructor that __cxa_throw is given for an exception of the
    // library, made at the start of the throw's storage.
    static void destroyThrown(void* thrown) noexcept;

private:
    // __cxa_throw declared as returning Result and without [[noreturn]]:
    // compilers make no tail call to a function that does not return.
    template <typename Result>
    struct _CxaThrow;

    // Destroys the object held and frees its storage.
    void _drop() noexcept;

    KwJavaException* _exception;
};

#endif
