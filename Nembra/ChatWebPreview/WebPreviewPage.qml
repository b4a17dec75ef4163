import QtQuick
import QtWebEngine
import Nembra.ChatWebPreview

// The page of a web link as a page runs, in its own off-the-record profile, but not as a browser: no
// plugin, no window, no clipboard, no permission, no download, no sign-in or certificate prompt, and no
// address, in any frame, that a link of the panel could not have. It speaks only inside itself: none of
// its dialogs over the window (a password prompt there would look like the app asking), no menu but the
// panel's, nothing of its console in the log, and WebRTC over public interfaces alone.
WebEngineView {
    id: web
    required property ChatWebPreview preview
    objectName: "webPage"
    PreviewProfile { id: world }
    Connections {
        target: world.profile
        function onDownloadRequested(download) { download.cancel() }
    }
    profile: world.profile
    settings.javascriptCanOpenWindows: false
    settings.javascriptCanAccessClipboard: false
    settings.pluginsEnabled: false
    settings.errorPageEnabled: false
    settings.localContentCanAccessFileUrls: false
    settings.localContentCanAccessRemoteUrls: false
    settings.autoLoadIconsForPage: false
    settings.screenCaptureEnabled: false
    settings.allowWindowActivationFromJavaScript: false
    settings.webRTCPublicInterfacesOnly: true
    onNavigationRequested: request => web.preview.admits(request.url) ? request.accept() : request.reject()
    onFeaturePermissionRequested: (origin, feature) => grantFeaturePermission(origin, feature, false)
    onNewWindowRequested: request => {}
    // A site's own console, blocked loads included, is the site's business, not the application's log.
    onJavaScriptConsoleMessage: (level, message, line, source) => {}
    onAuthenticationDialogRequested: request => { request.accepted = true; request.dialogReject() }
    onSelectClientCertificate: selection => selection.selectNone()
    onCertificateError: error => error.rejectCertificate()
    onFileDialogRequested: request => { request.accepted = true; request.dialogReject() }
    onRegisterProtocolHandlerRequested: request => request.reject()
    // alert() returns, confirm() is false and prompt() null; a page never keeps the user from leaving it.
    onJavaScriptDialogRequested: request => {
        request.accepted = true
        if (request.type === JavaScriptDialogRequest.DialogTypeBeforeUnload)
            request.dialogAccept()
        else
            request.dialogReject()
    }
    onContextMenuRequested: request => request.accepted = true
    onRenderProcessTerminated: (status, code) => web.failLater()
    // A stopped or aborted load is no failure; a refused navigation ends so.
    onLoadingChanged: info => {
        web.preview.setPageLoading(info.status === WebEngineView.LoadStartedStatus)
        if (info.status === WebEngineView.LoadFailedStatus
                && !(info.errorDomain === WebEngineView.NetworkErrorDomain && info.errorCode === -3))
            web.failLater()
    }
    Connections {
        target: web.preview
        function onPageTimedOut() { web.stop() }
    }
    // The failure removes this view, which must not happen inside its own signal.
    function failLater() { Qt.callLater(web.preview.fail) }
    Component.onCompleted: url = preview.link
}
