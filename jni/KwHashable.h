#ifndef KW_HASHABLE_H
#define KW_HASHABLE_H

#include "KwJniServerDefs.h"

// Anything that can be a key or a value of a KwHashtable.
class KW_API KwHashable {
public:
    // Names the object's class; the string is owned by the object (or static).
    virtual const char* getClassName() const = 0;
    virtual boolean_t equals(const KwHashable& other) const = 0;
    // Equal objects return equal values.
    virtual int hashCode() const = 0;

protected:
    // Not virtual: objects are never deleted through a KwHashable*, and the
    // protected destructor makes the compiler reject any attempt.
    ~KwHashable() = default;
};

#endif
