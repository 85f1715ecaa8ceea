/*
 * Checks the ELF magic and little-endian byte order, then reads the header as the 32- or 64-bit
 * layout. FindSection loads the section header table, looks up each section's name in the
 * section-name string table and returns the bytes of the first match. Every read goes through
 * ReadAt, which refuses sizes over 1 MiB.
 */
#include "ElfSection.h"

#include <QFile>

#include <elf.h>

#include <cstring>

namespace {

// Section bigger than this are not version information; never read them.
constexpr quint64 MaxSectionSize = 1 << 20;

QByteArray ReadAt(QFile &file, quint64 offset, quint64 size)
{
    // Because offset is checked against the file size first, file.size() - offset cannot
    // underflow. A short read also gives an empty result.
    if (size > MaxSectionSize || offset > quint64(file.size()) ||
        size > quint64(file.size()) - offset || !file.seek(qint64(offset)))
        return {};
    QByteArray data = file.read(qint64(size));
    return quint64(data.size()) == size ? data : QByteArray();
}

template <typename Ehdr, typename Shdr>
QByteArray FindSection(QFile &file, const QByteArray &header, const QByteArray &name)
{
    Ehdr eh;
    if (header.size() < qsizetype(sizeof eh))
        return {};
    std::memcpy(&eh, header.constData(), sizeof eh);
    // The entry size must match the struct, because the table is copied into it with memcpy. A
    // name-table index outside the table rejects the file.
    if (eh.e_shentsize != sizeof(Shdr) || eh.e_shnum == 0 || eh.e_shstrndx >= eh.e_shnum)
        return {};
    const QByteArray table = ReadAt(file, eh.e_shoff, quint64(eh.e_shnum) * sizeof(Shdr));
    if (table.isEmpty())
        return {};
    auto section = [&table](int index) {
        Shdr sh;
        std::memcpy(&sh, table.constData() + index * sizeof(Shdr), sizeof sh);
        return sh;
    };
    const Shdr names = section(eh.e_shstrndx);
    const QByteArray strings = ReadAt(file, names.sh_offset, names.sh_size);
    for (int i = 0; i < eh.e_shnum; ++i) {
        const Shdr sh = section(i);
        if (sh.sh_name >= quint64(strings.size()) || sh.sh_type == SHT_NOBITS)
            continue;
        const char *start = strings.constData() + sh.sh_name;
        const qsizetype room = strings.size() - qsizetype(sh.sh_name);
        // qstrnlen stops at the end of the string table, so a name without a terminator is never
        // read past it. Equal length plus memcmp means only an exact name matches, never a prefix.
        if (qstrnlen(start, uint(room)) == uint(name.size()) &&
            std::memcmp(start, name.constData(), size_t(name.size())) == 0)
            return ReadAt(file, sh.sh_offset, sh.sh_size);
    }
    return {};
}

} // namespace

QByteArray TElfSection::Read(const QString &fileName, const QByteArray &sectionName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray header = file.read(sizeof(Elf64_Ehdr));
    if (header.size() < EI_NIDENT || std::memcmp(header.constData(), ELFMAG, SELFMAG) != 0 ||
        header[EI_DATA] != ELFDATA2LSB)
        return {};
    if (header[EI_CLASS] == ELFCLASS64)
        return FindSection<Elf64_Ehdr, Elf64_Shdr>(file, header, sectionName);
    if (header[EI_CLASS] == ELFCLASS32)
        return FindSection<Elf32_Ehdr, Elf32_Shdr>(file, header, sectionName);
    return {};
}
