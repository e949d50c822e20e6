#ifndef KW_CLONEABLE_H
#define KW_CLONEABLE_H

#include "KwJniServerDefs.h"

// Anything that can produce a heap copy of itself.
class KW_API KwCloneable {
public:
    // A new heap object equal to this one; the caller owns it. Implementations
    // return their own type (covariant), through which the copy is deleted.
    virtual KwCloneable* clone() const = 0;

protected:
    // Not virtual: the deriving classes declare their own destructors, and the
    // protected destructor makes deletion through a KwCloneable* a compile
    // error instead of undefined behaviour.
    ~KwCloneable() = default;
};

#endif
