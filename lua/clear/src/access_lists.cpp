#include "access_lists.h"

#include <acl/libacl.h>
#include <sys/acl.h>
#include <sys/stat.h>

#include <string>

#include "znt/foundation/device_root.h"

namespace znt::clear {

namespace {

struct AclHolder {
  acl_t acl;
  explicit AclHolder(acl_t a) : acl(a) {}
  ~AclHolder() {
    if (acl) acl_free(acl);
  }
  AclHolder(const AclHolder&) = delete;
  AclHolder& operator=(const AclHolder&) = delete;
};

unsigned permissionsOf(acl_entry_t entry) {
  acl_permset_t set = nullptr;
  if (acl_get_permset(entry, &set) != 0) return 0;
  return (acl_get_perm(set, ACL_READ) == 1 ? 4u : 0u) | (acl_get_perm(set, ACL_WRITE) == 1 ? 2u : 0u) |
         (acl_get_perm(set, ACL_EXECUTE) == 1 ? 1u : 0u);
}

}  // namespace

std::optional<std::vector<AccessEntry>> readExtendedAccessList(std::string_view devicePath) {
  const std::string host = znt::devicePath(devicePath);
  AclHolder list(acl_get_file(host.c_str(), ACL_TYPE_ACCESS));
  if (!list.acl) return std::nullopt;
  std::vector<AccessEntry> entries;
  acl_entry_t entry = nullptr;
  for (int which = ACL_FIRST_ENTRY; acl_get_entry(list.acl, which, &entry) == 1; which = ACL_NEXT_ENTRY) {
    acl_tag_t tag = ACL_UNDEFINED_TAG;
    if (acl_get_tag_type(entry, &tag) != 0 || (tag != ACL_USER && tag != ACL_GROUP)) continue;
    void* qualifier = acl_get_qualifier(entry);
    if (!qualifier) continue;
    const unsigned id = tag == ACL_USER ? *static_cast<uid_t*>(qualifier) : *static_cast<gid_t*>(qualifier);
    acl_free(qualifier);
    entries.push_back({tag == ACL_GROUP, id, permissionsOf(entry)});
  }
  if (entries.empty()) return std::nullopt;
  return entries;
}

bool applyExtendedAccessList(std::string_view devicePath, const std::vector<AccessEntry>& entries) {
  const std::string host = znt::devicePath(devicePath);
  struct stat status {};
  if (::stat(host.c_str(), &status) != 0) return false;
  AclHolder list(acl_from_mode(status.st_mode));
  if (!list.acl) return false;
  for (const AccessEntry& wanted : entries) {
    acl_entry_t entry = nullptr;
    acl_permset_t set = nullptr;
    if (acl_create_entry(&list.acl, &entry) != 0 || acl_set_tag_type(entry, wanted.group ? ACL_GROUP : ACL_USER) != 0 ||
        acl_get_permset(entry, &set) != 0 || acl_clear_perms(set) != 0) {
      return false;
    }
    if (wanted.group) {
      const gid_t id = wanted.id;
      if (acl_set_qualifier(entry, &id) != 0) return false;
    } else {
      const uid_t id = wanted.id;
      if (acl_set_qualifier(entry, &id) != 0) return false;
    }
    if ((wanted.permissions & 4u) && acl_add_perm(set, ACL_READ) != 0) return false;
    if ((wanted.permissions & 2u) && acl_add_perm(set, ACL_WRITE) != 0) return false;
    if ((wanted.permissions & 1u) && acl_add_perm(set, ACL_EXECUTE) != 0) return false;
    if (acl_set_permset(entry, set) != 0) return false;
  }
  if (acl_calc_mask(&list.acl) != 0) return false;
  return acl_set_file(host.c_str(), ACL_TYPE_ACCESS, list.acl) == 0;
}

}  // namespace znt::clear
