#include "platform/FolderIdentity.h"

#include <sys/stat.h>

#if defined(__linux__)
 #include <linux/magic.h>
 #include <sys/vfs.h>
#endif

namespace brimza::platform
{
std::optional<FolderIdentity> folderIdentity (const juce::File& folder)
{
    struct stat info {};
    if (folder.getFullPathName().isEmpty() || ::stat (folder.getFullPathName().toRawUTF8(), &info) != 0
        || ! S_ISDIR (info.st_mode))
        return std::nullopt;
    return FolderIdentity { (std::uint64_t) info.st_dev, (std::uint64_t) info.st_ino };
}

bool isKernelFileSystem (const juce::File& folder)
{
#if defined(__linux__)
    struct statfs info {};
    if (folder.getFullPathName().isEmpty() || ::statfs (folder.getFullPathName().toRawUTF8(), &info) != 0)
        return false;
    switch ((unsigned long) info.f_type)
    {
        case PROC_SUPER_MAGIC:
        case SYSFS_MAGIC:
        case DEVPTS_SUPER_MAGIC:
        case DEBUGFS_MAGIC:
        case TRACEFS_MAGIC:
        case SECURITYFS_MAGIC:
        case SELINUX_MAGIC:
        case PSTOREFS_MAGIC:
        case EFIVARFS_MAGIC:
        case CGROUP_SUPER_MAGIC:
        case CGROUP2_SUPER_MAGIC:
        case BINFMTFS_MAGIC:
        case NSFS_MAGIC:
        case BPF_FS_MAGIC:
            return true;
        default:
            return false;
    }
#else
    juce::ignoreUnused (folder);
    return false;
#endif
}
} // namespace brimza::platform
