#include "KwJniServer.h"

#include "KwEnv.h"
#include "KwExceptionCheck.h"
#include "KwJvm.h"
#include "KwSupportClasses.h"

// Constant-initialised, so the 1 set by a host's earlier call still stands when initAllStatics is
// constructed.
int32_t KwJniServer::_staticsInitialized = 0;

namespace {
KwJniServer initAllStatics;
}  // namespace

KwJniServer::KwJniServer() {
    initStatics();
}

KwJniServer::~KwJniServer() {
    destroyStatics();
}

void KwJniServer::initStatics() {
    if (_staticsInitialized == 1) {
        return;
    }
    _staticsInitialized = 1;
    // The attachment lock first: it is the inner one (KwLock.h).
    KwEnv::initStatics();
    KwJvm::initStatics();
    // What the VM host reaches only through what it is handed.
    KwJvm::_setSupportClasses(KwSupportClasses::LIST, KwSupportClasses::COUNT);
    KwJvm::_setPendingExceptionThrower(&KwExceptionCheck::throwPending);
}

void KwJniServer::destroyStatics() {
    if (_staticsInitialized == 0) {
        return;
    }
    _staticsInitialized = 0;
    // Reverse of the start-up order: KwEnv's statics outlast KwJvm's.
    KwJvm::destroyStatics();
    KwEnv::destroyStatics();
}
