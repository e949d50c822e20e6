#include "KwSupportClasses.h"

#include "KwEnv.h"
#include "KwJavaExceptionTable.h"
#include "KwJavaFailure.h"
#include "KwJavaObject.h"
#include "KwJavaThread.h"
#include "KwJniUtil.h"
#include "KwObjectCellPool.h"
#include "KwServerId.h"
#include "KwServiceId.h"
#include "KwUID.h"
#include "KwWrappedExceptionSupport.h"
#include "KwWrappedThrowable.h"

const KwJvm::SupportClass KwSupportClasses::LIST[] = {
    // First: any failure the others meet may wrap a throwable in a cell.
    {&KwObjectCellPool::loadClass, &KwObjectCellPool::unloadClass},
    {&KwWrappedExceptionSupport::loadClass, &KwWrappedExceptionSupport::unloadClass},
    {&KwEnv::loadClass, &KwEnv::unloadClass},
    {&KwJniUtil::loadClass, &KwJniUtil::unloadClass},
    {&KwJavaThread::loadClass, &KwJavaThread::unloadClass},
    {&KwJavaObject::loadClass, &KwJavaObject::unloadClass},
    {&KwWrappedThrowable::loadClass, &KwWrappedThrowable::unloadClass},
    {&KwUID::loadClass, &KwUID::unloadClass},
    {&KwServerId::loadClass, &KwServerId::unloadClass},
    {&KwServiceId::loadClass, &KwServiceId::unloadClass},
// The typed Java exceptions, each base before the classes derived from it.
#define KW_SUPPORT_CLASS(kind, Class, ...) {&Class::loadClass, &Class::unloadClass},
    KW_JAVA_EXCEPTION_TABLE(KW_SUPPORT_CLASS)
#undef KW_SUPPORT_CLASS
};

const size_t KwSupportClasses::COUNT = sizeof(LIST) / sizeof(LIST[0]);
