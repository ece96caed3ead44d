#pragma once

#include "server/packed_params.h"

#include <QList>
#include <QString>

namespace sim {

struct ParamDecl;

// A provider over a stored procedure binds the client's parameter list as it comes: one
// argument per declared parameter, in declared order. Names are compared ignoring letter
// case, as the server's parameter lists and the database do; each type must be of the
// declared kind (text, whole number, number, cursor) and each direction the declared one.
// Throws platform::UserError naming the first mismatch.
void checkParamList(const QString &provider, const QList<ParamDecl> &declared, const server::Params &sent);

} // namespace sim
