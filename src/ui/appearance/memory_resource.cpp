#include "ui/appearance/memory_resource.h"

#include <QHash>
#include <QResource>
#include <cstdint>
#include <deque>
#include <map>

namespace velmo::ui::appearance {
namespace {

// Every such file sits below this root, apart from resources built into the program.
constexpr QLatin1StringView kRoot("/velmo-memory");

void put16(QByteArray& out, std::uint16_t value) {
    out.append(static_cast<char>(value >> 8));
    out.append(static_cast<char>(value & 0xff));
}

void put32(QByteArray& out, std::uint32_t value) {
    put16(out, static_cast<std::uint16_t>(value >> 16));
    put16(out, static_cast<std::uint16_t>(value & 0xffff));
}

// Qt's resource image (version 2): header, a tree of the root folder and its one file, the file's
// name and its bytes, all numbers big-endian.
QByteArray resource_image(const QString& name, const QByteArray& bytes) {
    constexpr std::uint32_t kHeader = 20;
    constexpr std::uint32_t kNode = 22;  // name, flags, two words, modification time
    constexpr std::uint16_t kDirectory = 2;
    constexpr std::uint16_t kLanguageC = 1;
    const std::uint32_t tree = kHeader;
    const std::uint32_t names = tree + 2 * kNode;
    const auto name_size = static_cast<std::uint32_t>(2 + 4 + 2 * name.size());
    const std::uint32_t data = names + name_size;
    QByteArray out;
    out.reserve(static_cast<qsizetype>(data) + 4 + bytes.size());
    out.append("qres", 4);
    put32(out, 2);
    put32(out, tree);
    put32(out, data);
    put32(out, names);
    // The root: a folder of one child, node 1.
    put32(out, 0);
    put16(out, kDirectory);
    put32(out, 1);
    put32(out, 1);
    put32(out, 0);
    put32(out, 0);
    // The file: any territory, the C language, its bytes at the start of the data.
    put32(out, 0);
    put16(out, 0);
    put16(out, 0);
    put16(out, kLanguageC);
    put32(out, 0);
    put32(out, 0);
    put32(out, 0);
    put16(out, static_cast<std::uint16_t>(name.size()));
    put32(out, qt_hash(name));
    for (const QChar c : name) put16(out, c.unicode());
    put32(out, static_cast<std::uint32_t>(bytes.size()));
    out.append(bytes);
    return out;
}

}  // namespace

QString memory_resource(const QString& name, const QByteArray& bytes) {
    // Qt reads a registered image where it lies, for as long as the process runs.
    static std::deque<QByteArray> images;
    static std::map<QString, QString> paths;
    if (const auto known = paths.find(name); known != paths.end()) return known->second;
    if (name.isEmpty() || name.contains(u'/') || name.size() > 0xffff) return {};
    const QByteArray& image = images.emplace_back(resource_image(name, bytes));
    if (!QResource::registerResource(reinterpret_cast<const uchar*>(image.constData()), kRoot)) {
        images.pop_back();
        return {};
    }
    return paths[name] = QStringLiteral(":%1/%2").arg(kRoot, name);
}

}  // namespace velmo::ui::appearance
