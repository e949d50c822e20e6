#ifndef KW_ERROR_FIXTURES_H
#define KW_ERROR_FIXTURES_H

// Java throwables for the error-model tests, made by the Java fixtures in
// kwtest.errors.

#include "KwTestSupport.h"

#include <jni.h>

#include <initializer_list>
#include <string>

namespace kwtest {

class ErrorTest : public VMTest {
protected:
    // A new local reference to a throwable of the kind (see ErrorFixtures.make).
    _jthrowable* make(const char* kind, const char* message, bool withSources = false);
    // Leaves such a throwable pending on the test's thread.
    void raise(const char* kind, const char* message, bool withSources = false);
    // A chain of `length` RuntimeExceptions "t0"... whose last one's cause is
    // "t<backTo>" (none when negative); see ErrorFixtures.makeChain.
    _jthrowable* chain(int length, int backTo);
    // Calls a static ErrorFixtures method "()Ljava/lang/Throwable;".
    _jthrowable* makeBy(const char* method);
    // A kwtest.errors.ScriptedTexts throwable; null entries answer null.
    _jthrowable* scripted(std::initializer_list<const char*> toStrings,
                          std::initializer_list<const char*> messages);
    // A kwtest.errors.ScriptedSessionException with those client context answers.
    _jthrowable* scriptedSession(std::initializer_list<const char*> answers);
    // An int getter of a fixture object, such as "getToStringCalls".
    int callInt(_jobject* object, const char* method);
    // Tracks `object` with kwtest.RefTracker; returns how many tracked objects
    // are still reachable after the collector ran (which relies on
    // System.gc(), see trackedReachableAfterCollection).
    void track(_jobject* object);
    int reachableTracked();
};

}  // namespace kwtest

#endif
