import QtQuick
import QtQuick.Controls
import Nembra.App

// The busy indicator every view shows: it turns only while someone can see it, so one scrolled out
// of its list, behind a hidden section or in a window that is covered or minimised costs no frames.
BusyIndicator {
    running: visible && OnScreen.shown
}
