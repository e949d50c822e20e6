#ifndef KW_TEST_OBJECT_H
#define KW_TEST_OBJECT_H

#include "KwHashable.h"

// Key or value for the hash table tests: equal when the ids are equal; the
// hash is chosen freely so that a test decides which keys collide.
class TestObject : public KwHashable {
public:
    TestObject(int objectId, int objectHash) : id(objectId), hash(objectHash) {}
    const char* getClassName() const override { return "TestObject"; }
    boolean_t equals(const KwHashable& other) const override {
        const TestObject* o = dynamic_cast<const TestObject*>(&other);
        return o != nullptr && o->id == id;
    }
    int hashCode() const override { return hash; }

    int id;
    int hash;
};

#endif
