#ifndef KW_MONITORED_INVOCATION_STRING_DATA_SERVER_H
#define KW_MONITORED_INVOCATION_STRING_DATA_SERVER_H

#include "KwJniServerDefs.h"
#include "KwInvocationStringDataServer.h"
#include "KwMonitoredInvocationJniServer.h"

// The C-string facade of a monitored server: everything a string-data server
// does, plus waiting for service start-up and resets, service names and
// states, and the server's queue of exceptions.
class KW_API KwMonitoredInvocationStringDataServer : public KwInvocationStringDataServer {
public:
    explicit KwMonitoredInvocationStringDataServer(const char* configurationName);
    // A null class or method name selects the monitored default.
    KwMonitoredInvocationStringDataServer(const char* configurationName,
                                          const char* serverClassName,
                                          const char* instantiationMethodName = nullptr);
    // Adopts a monitored server made with new; it is deleted with this object.
    // (The tag keeps a null configuration name from choosing this.)
    struct Adopting {};
    KwMonitoredInvocationStringDataServer(Adopting, KwMonitoredInvocationJniServer* implementation);
    // A monitored server deployed from `pathCount` paths (see the base class).
    KwMonitoredInvocationStringDataServer(const char* configurationName, int pathCount,
                                          const char* const* paths);
    ~KwMonitoredInvocationStringDataServer() override;

    virtual void waitForServiceInitialization(const char* serviceName, long long timeLimit);
    virtual void waitForServiceInitialization(const char* serviceName);
    virtual void resetServiceAndWaitForReset(const char* serviceName, long long timeLimit);
    virtual void resetServiceAndWaitForReset(const char* serviceName);
    // A new object the caller deletes, or null when the queue is empty. It is
    // returned, not thrown.
    virtual KwJavaException* getNextException();
    // A result string array of the service names (empty when the server names
    // none); the caller releases it as any result string array.
    virtual char** getServiceNames(int* count);
    // A new KwPool string, or null.
    virtual char* getServiceState(const char* serviceName);

    KW_INTERNAL static KwMonitoredInvocationJniServer* _createImplementation(
        const char* configurationName, const char* serverClassName,
        const char* instantiationMethodName);

private:
    KW_INTERNAL KwMonitoredInvocationJniServer* _monitored() const;
};

#endif
