#pragma once

#include "server/dataset.h"

#include <QByteArray>
#include <QByteArrayView>

namespace server {

// Data packets as a client dataset shows them after loading: the live records only, with
// the changes of a saved change log applied and in the order the client sees them.
// Damaged packets throw platform::UserError ("Повреждённый пакет данных: ...").

// Binary (starts 96 19 E0 BD) or XML, told apart by content.
DataSet readDataPacket(QByteArrayView bytes);
DataSet readBinaryPacket(QByteArrayView bytes);
DataSet readXmlPacket(QByteArrayView bytes);

// The same for a packet held in a QByteArray: the dataset shares the packet's buffer and
// keeps its text and blobs there instead of copying them.
DataSet readDataPacket(const QByteArray &bytes);
DataSet readBinaryPacket(const QByteArray &bytes);

} // namespace server
