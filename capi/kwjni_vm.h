#ifndef KW_CAPI_KWJNI_VM_H
#define KW_CAPI_KWJNI_VM_H

// The Java VM of the C interface: its configuration (kw_vm_set_class_path,
// kw_vm_set_options) and the handle that keeps it for the life of the
// process. Internal to the library.

#include <KwJniServer/KwJvm.h>

namespace kwcapi {

// The class path of the VM to create, or null to forget an earlier one so
// that the bundled jar is used. Refused when the options set one already.
void setVmClassPath(const char* function, const char* classPath);

// The options of the VM to create, replacing earlier ones; a class path among
// them is refused when kw_vm_set_class_path set one already.
void setVmOptions(const char* function, int count, const char* const* options);

// The VM, made at the first call from the configuration above (or used as it
// is when one already runs) and kept until the process ends: closing the last
// server must not destroy it, since a VM cannot be created twice in a process,
// nor wait for the threads its services started. A VM that cannot be created
// fails with the VM's own reason; the next call tries again.
const KwJvm& processVm();

}  // namespace kwcapi

#endif
