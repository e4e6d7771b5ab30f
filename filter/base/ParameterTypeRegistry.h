#pragma once
// The process-wide table of parameter types and descriptions, and the keys
// that are never saved nor handed to a host.
#include <QList>
#include <QMap>
#include <QMetaType>
#include <QString>

class ParameterTypeRegistry
{
public:
    struct myData
    {
        int type = QMetaType::UnknownType; // a QMetaType id
        QString description;
    };

    static ParameterTypeRegistry single;

    void AddParameter(int key, int type, QString description);
    // The registered QMetaType id; 0 (unknown) for an unregistered key.
    int GetTypeForKey(int key) const;
    QString GetDescriptionForKey(int key) const;
    bool IsRegistered(int key) const { return types.contains(key); }
    QList<int> RegisteredKeys() const { return types.keys(); }

    QList<int> unsavedKeys;

private:
    QMap<int, myData> types;
};
