/* A stand-in libroot for tests: each symbol answers with text that no
 * fallback produces, and a build flag leaves any one of them out. */
#include <stdio.h>
#include <stdlib.h>

#ifndef OMIT_libroot_get_root_prefix
const char *libroot_get_root_prefix(void) { return "/fake-rootfs"; }
#endif

#ifndef OMIT_libroot_get_jbroot_prefix
const char *libroot_get_jbroot_prefix(void) { return "/fake-jb"; }
#endif

#ifndef OMIT_libroot_get_boot_uuid
const char *libroot_get_boot_uuid(void) { return "FAKE-BOOT-UUID"; }
#endif

static char *answer(const char *tag, const char *path, char *buffer) {
  if (!path) return NULL;
  if (!buffer) buffer = malloc(1024);
  snprintf(buffer, 1024, "%s:%s", tag, path);
  return buffer;
}

#ifndef OMIT_libroot_jbrootpath
char *libroot_jbrootpath(const char *path, char *buffer) { return answer("fake-jbrootpath", path, buffer); }
#endif

#ifndef OMIT_libroot_rootfspath
char *libroot_rootfspath(const char *path, char *buffer) { return answer("fake-rootfspath", path, buffer); }
#endif
