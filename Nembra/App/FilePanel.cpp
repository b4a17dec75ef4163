#include "Nembra/App/FilePanel.h"

#include <QQmlComponent>
#include <QQmlEngine>

namespace Nembra {

FilePanel* FilePanel::create(QQmlEngine* engine, QJSEngine*)
{
    return new FilePanel(engine && panelLoads(*engine));
}

bool FilePanel::panelLoads(QQmlEngine& engine)
{
    QQmlComponent probe(&engine);
    probe.setData("import QtQml\nimport Qt.labs.folderlistmodel\nQtObject {}\n", QUrl());
    return probe.isReady();
}

} // namespace Nembra
