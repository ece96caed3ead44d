#pragma once

#include "signature/key_import.h"
#include "signature/signature_settings.h"

#include <functional>
#include <optional>

class QString;

class QWidget;

namespace login {

// "Добавить ключ…": asks for a PKCS#12 key file and its password (once), and takes the key
// into the containers folder. A refusal is shown over `parent` in the importer's own words;
// nothing (std::nullopt) when the trader cancelled or the key was refused. The typed
// password is wiped once used.
std::optional<signature::ImportedKey> importKeyFileAsked(QWidget *parent, const signature::SignatureSettings &settings);

// How the key file is chosen: the desktop's file dialog unless replaced (tests hand over a
// file without a dialog, whose folder listing loads at its own pace). An empty name: cancelled.
using KeyFileChooser = std::function<QString(QWidget *parent)>;
void setKeyFileChooser(KeyFileChooser chooser);

} // namespace login
