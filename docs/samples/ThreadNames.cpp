// Host threads in Java's view. A thread that a KwEnv attaches is named
// "Thread-N" in Java (in thread dumps, in Thread.getName()); a host that wants
// its own name there attaches the thread itself, with the name, before the
// thread's first KwEnv.
//
// Run as: ThreadNames /path/to/KwDeploymentServer.jar

#include <KwJniServer/KwEnv.h>
#include <KwJniServer/KwExceptionReport.h>
#include <KwJniServer/KwJniUtil.h>
#include <KwJniServer/KwJvm.h>
#include <KwJniServer/KwLocalRef.h>
#include <KwJniServer/KwPool.h>
#include <KwJniServer/KwServerException.h>

#include <jni.h>

#include <cstdio>
#include <string>
#include <thread>

namespace {

// Thread.currentThread().getName() of the calling thread, which is attached.
std::string javaThreadName(const KwJvm& jvm, JNIEnv_* env) {
    KwLocalRef<_jclass*> threadClass(env, KwJniUtil::findClass(env, "java/lang/Thread"));
    _jmethodID* currentThread = KwJniUtil::getStaticMethodID(
        env, threadClass.get(), "currentThread", "()Ljava/lang/Thread;");
    _jmethodID* getName =
        KwJniUtil::getMethodID(env, threadClass.get(), "getName", "()Ljava/lang/String;");
    KwLocalRef<_jobject*> thread(env,
                                 env->CallStaticObjectMethod(threadClass.get(), currentThread));
    jvm.checkForException(env, "Thread.currentThread() failed.", nullptr);
    KwLocalRef<_jstring*> name(
        env, static_cast<_jstring*>(env->CallObjectMethod(thread.get(), getName)));
    jvm.checkForException(env, "Thread.getName() failed.", nullptr);
    KwPoolArray text(KwJniUtil::createUTFString(env, name.get()));
    return text ? text.get() : "(no name)";
}

void unnamedWorker(const KwJvm& jvm) {
    KwEnv env(jvm);  // attaches the thread
    std::printf("unnamed worker: %s\n", javaThreadName(jvm, env).c_str());
}

// [snippet:named]
// The thread attaches itself with its name; its first KwEnv then finds it
// attached and, being the outermost one, detaches it when it goes.
void namedWorker(const KwJvm& jvm) {
    char name[] = "report-writer";
    JavaVMAttachArgs attachArgs = {JNI_VERSION_1_2, name, nullptr};
    void* attached = nullptr;
    if (jvm.getVM()->AttachCurrentThread(&attached, &attachArgs) != JNI_OK) {
        std::fprintf(stderr, "cannot attach %s\n", name);
        return;
    }
    KwEnv env(jvm);
    std::printf("named worker: %s\n", javaThreadName(jvm, env).c_str());
}
// [end:named]

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s KwDeploymentServer.jar\n", argv[0]);
        return 2;
    }
    try {
        KwJvm::setDefaultVMClassPath(argv[1]);
        KwJvm jvm = KwJvm::getDefaultVM();
        // One after the other, so that the output keeps its order.
        for (void (*worker)(const KwJvm&) : {unnamedWorker, namedWorker}) {
            std::thread thread([&jvm, worker] {
                try {
                    worker(jvm);
                } catch (KwServerException& e) {
                    KwExceptionReport::print(stderr, e);
                }
            });
            thread.join();
        }
    } catch (KwServerException& e) {
        KwExceptionReport::print(stderr, e);
        return 1;
    }
    return 0;
}
