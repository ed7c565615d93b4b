#pragma once

#include <QByteArray>
#include <QDir>
#include <QString>
#include <QTemporaryDir>
#include <sys/mount.h>

namespace quillfen::testing {

// A small tmpfs of the test's own, mounted on a new temporary folder (root only; a container
// may forbid it): a second file system, or a disk that fills after `size` ("64k", "1m").
// Unmounted when it goes.
class TmpfsMount {
public:
    explicit TmpfsMount(const QByteArray& size) {
        if (!folder_.isValid())
            return;
        const QByteArray options = "size=" + size + ",mode=0777";
        mounted_ = ::mount("tmpfs", QFile::encodeName(folder_.path()).constData(), "tmpfs",
                           MS_NOSUID | MS_NODEV, options.constData()) == 0;
    }
    ~TmpfsMount() {
        if (mounted_)
            (void)::umount2(QFile::encodeName(folder_.path()).constData(), MNT_DETACH);
    }
    TmpfsMount(const TmpfsMount&) = delete;
    TmpfsMount& operator=(const TmpfsMount&) = delete;

    bool Mounted() const { return mounted_; }
    QString Path() const { return folder_.path(); }
    QString FilePath(const QString& name) const { return folder_.filePath(name); }

private:
    QTemporaryDir folder_;
    bool mounted_ = false;
};

} // namespace quillfen::testing
