import QtQuick
import QtWebEngine
import Nembra.Library

// An HTML document that runs no script, loads nothing and goes nowhere.
Item {
    id: viewer
    property alias text: page.text
    LockedPage { id: page }
    // Escape belongs to the sheet, also while the page holds the keyboard.
    PageEscape { page: web }
    WebEngineView {
        id: web
        objectName: "htmlView"
        anchors.fill: parent
        profile: page.profile
        settings.javascriptEnabled: false
        settings.javascriptCanOpenWindows: false
        settings.pluginsEnabled: false
        settings.errorPageEnabled: false
        settings.localContentCanAccessFileUrls: false
        settings.localContentCanAccessRemoteUrls: false
        settings.autoLoadIconsForPage: false
        onNavigationRequested: request => page.admit(request.url) ? request.accept() : request.reject()
        onFeaturePermissionRequested: (origin, feature) => grantFeaturePermission(origin, feature, false)
        onNewWindowRequested: request => {}
        // The page's console reports each load the page refuses, as it is meant to: nothing to tell anyone.
        onJavaScriptConsoleMessage: (level, message, line, source) => {}
        Component.onCompleted: url = page.url
    }
}
