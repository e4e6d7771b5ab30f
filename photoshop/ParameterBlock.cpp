#include "photoshop/ParameterBlock.h"

#include <cmath>
#include <cstring>

#include <QDataStream>
#include <QIODevice>

#include "filter/base/ParameterTypeRegistry.h"

namespace ParameterBlock {

namespace {

constexpr QDataStream::Version kStreamVersion = QDataStream::Qt_4_6;

// A QVariant as Qt 4.6 streams it, with maps written highest key first.
void WriteVariant(QDataStream& out, QVariant const& value)
{
    if (value.typeId() != QMetaType::QVariantMap) {
        out << value;
        return;
    }
    const QVariantMap map = value.toMap();
    out << quint32(QMetaType::QVariantMap) << qint8(0) << quint32(map.size());
    for (auto it = map.constEnd(); it != map.constBegin();) {
        --it;
        out << it.key();
        WriteVariant(out, it.value());
    }
}

// A reader over the stream's bytes that checks every length against what
// is left before it reads or allocates.
class BoundedReader
{
public:
    explicit BoundedReader(QByteArray const& bytes) : bytes(bytes), in(bytes)
    {
        in.setVersion(kStreamVersion);
        in.setByteOrder(QDataStream::BigEndian);
    }

    qint64 Left() const { return bytes.size() - in.device()->pos(); }
    bool Ok() const { return in.status() == QDataStream::Ok; }

    bool Read32(quint32& v)
    {
        if (Left() < 4)
            return false;
        in >> v;
        return Ok();
    }

    // A QString with its explicit byte length; a null string (0xFFFFFFFF) reads as empty.
    bool ReadString(QString& text)
    {
        quint32 length = 0;
        if (!Read32(length))
            return false;
        if (length == 0xFFFFFFFFu) {
            text = QString();
            return true;
        }
        if (length % 2 != 0 || qint64(length) > Left())
            return false;
        QByteArray raw(qsizetype(length), Qt::Uninitialized);
        if (in.readRawData(raw.data(), int(length)) != int(length))
            return false;
        text.resize(qsizetype(length / 2));
        for (quint32 i = 0; i < length / 2; ++i)
            text[qsizetype(i)] = QChar(char16_t((uint8_t(raw[2 * i]) << 8) | uint8_t(raw[2 * i + 1])));
        return true;
    }

    // One QVariant of the kinds the parameters use; maps only at the top
    // level (a map's values are plain). False for any other kind: its size
    // cannot be known, so the stream cannot go on.
    bool ReadVariant(QVariant& value, bool allowMap)
    {
        quint32 type = 0;
        if (!Read32(type) || Left() < 1)
            return false;
        qint8 isNull = 0;
        in >> isNull;
        switch (type) {
        case QMetaType::Bool: {
            if (Left() < 1)
                return false;
            qint8 b = 0;
            in >> b;
            value = QVariant(b != 0);
            return Ok();
        }
        case QMetaType::Int: {
            if (Left() < 4)
                return false;
            qint32 i = 0;
            in >> i;
            value = QVariant(int(i));
            return Ok();
        }
        case QMetaType::Double: {
            if (Left() < 8)
                return false;
            double d = 0;
            in >> d;
            value = QVariant(d);
            return Ok();
        }
        case QMetaType::QString: {
            QString text;
            if (!ReadString(text))
                return false;
            value = QVariant(text);
            return true;
        }
        case QMetaType::QVariantMap: {
            if (!allowMap)
                return false;
            quint32 count = 0;
            // Every entry takes at least a key length, a type and a null flag.
            if (!Read32(count) || qint64(count) > Left() / 9)
                return false;
            QVariantMap map;
            for (quint32 i = 0; i < count; ++i) {
                QString key;
                QVariant entry;
                if (!ReadString(key) || !ReadVariant(entry, false))
                    return false;
                map.insert(key, entry);
            }
            value = QVariant(map);
            return true;
        }
        default:
            return false;
        }
    }

private:
    QByteArray const& bytes;
    QDataStream in;
};

// The value is one the registry accepts for the key.
bool Acceptable(int key, QVariant const& value)
{
    ParameterTypeRegistry const& registry = ParameterTypeRegistry::single;
    if (!registry.IsRegistered(key) || registry.unsavedKeys.contains(key))
        return false;
    if (registry.GetTypeForKey(key) != value.typeId())
        return false;
    if (value.typeId() == QMetaType::Double && !std::isfinite(value.toDouble()))
        return false;
    return true;
}

} // namespace

QByteArray StreamMap(QMap<int, QVariant> const& map)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(kStreamVersion);
    out.setByteOrder(QDataStream::BigEndian);
    out << quint32(map.size());
    for (auto it = map.constEnd(); it != map.constBegin();) {
        --it;
        out << qint32(it.key());
        WriteVariant(out, it.value());
    }
    return bytes;
}

QByteArray MakeBlock(QMap<int, QVariant> const& map)
{
    const QByteArray stream = StreamMap(map);
    const int32_t count = int32_t(stream.size());
    QByteArray block(qsizetype(sizeof count), Qt::Uninitialized);
    std::memcpy(block.data(), &count, sizeof count);
    return block + stream;
}

bool ReadStream(QByteArray const& stream, QMap<int, QVariant>& map)
{
    map.clear();
    BoundedReader reader(stream);
    quint32 count = 0;
    // Every entry takes at least a key, a type and a null flag.
    if (!reader.Read32(count) || qint64(count) > reader.Left() / 9)
        return false;
    QMap<int, QVariant> read;
    for (quint32 i = 0; i < count; ++i) {
        quint32 key = 0;
        QVariant value;
        if (!reader.Read32(key) || !reader.ReadVariant(value, true))
            return false;
        if (Acceptable(int(key), value))
            read.insert(int(key), value);
    }
    map = read;
    return true;
}

bool StreamOfBlock(char const* block, qint64 size, QByteArray& stream)
{
    int32_t count = 0;
    if (!block || size < qint64(sizeof count))
        return false;
    std::memcpy(&count, block, sizeof count);
    if (count < 0 || qint64(count) > size - qint64(sizeof count))
        return false;
    stream = QByteArray(block + sizeof count, qsizetype(count));
    return true;
}

} // namespace ParameterBlock
