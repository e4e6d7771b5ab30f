#pragma once
// A local HTTP server for tests of network clients.
#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>
#include <gtest/gtest.h>

// Answers every request with one fixed response (or not at all) and keeps
// the request lines it saw.
class LocalHttpServer
{
public:
    LocalHttpServer()
    {
        EXPECT_TRUE(server.listen(QHostAddress::LocalHost, 0));
        QObject::connect(&server, &QTcpServer::newConnection, &server, [this] {
            while (QTcpSocket* socket = server.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { Read(socket); });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }

    QString Address() const { return QStringLiteral("http://127.0.0.1:%1").arg(server.serverPort()); }

    // Null: the request is never answered.
    void Answer(int status, QByteArray const& body)
    {
        response = "HTTP/1.1 " + QByteArray::number(status) + " Status\r\nContent-Type: text/xml\r\n" +
                   "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    }
    void Silent() { response.clear(); }
    // Stops listening: later connections are refused.
    void Close() { server.close(); }

    QList<QByteArray> requestLines;

private:
    void Read(QTcpSocket* socket)
    {
        QByteArray& pending = buffers[socket];
        pending += socket->readAll();
        if (!pending.contains("\r\n\r\n"))
            return;
        requestLines.append(pending.left(pending.indexOf("\r\n")));
        pending.clear();
        if (!response.isEmpty()) {
            socket->write(response);
            socket->disconnectFromHost();
        }
    }

    QTcpServer server;
    QByteArray response;
    QHash<QTcpSocket*, QByteArray> buffers;
};
