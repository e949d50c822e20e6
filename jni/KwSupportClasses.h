#ifndef KW_SUPPORT_CLASSES_H
#define KW_SUPPORT_CLASSES_H

#include "KwJniServerDefs.h"
#include "KwJvm.h"

#include <cstddef>

// The support-class registry's list: every class that caches the Java
// classes and method identifiers it needs, in the fixed order in which
// KwJvm::_loadSupportClasses loads them (and _unloadSupportClasses unloads
// them, in reverse). A room above the VM host, which knows these classes so
// that KwJvm need not: the library's start-up hands the list to KwJvm.
class KwSupportClasses {
public:
    KwSupportClasses() = delete;

    static const KwJvm::SupportClass LIST[];
    static const size_t COUNT;
};

#endif
