import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Nembra.App

// The sign-in page: brand, headline and the sign-in card on the night background.
Rectangle {
    id: page
    required property LoginForm form
    color: "#101E26"
    clip: true

    Binding { target: form; property: "pageSize"; value: Qt.size(page.width, page.height) }

    // Soft light behind the card, so the page reads finished without a background picture.
    Rectangle {
        width: page.width * 0.9
        height: width
        radius: width / 2
        x: page.width * 0.45
        y: -page.height * 0.35
        opacity: 0.22
        gradient: Gradient {
            GradientStop { position: 0.0; color: "#1BC67B" }
            GradientStop { position: 0.7; color: "#101E26" }
        }
    }
    Rectangle {
        width: page.width * 0.7
        height: width
        radius: width / 2
        x: -page.width * 0.25
        y: page.height * 0.55
        opacity: 0.16
        gradient: Gradient {
            GradientStop { position: 0.0; color: "#2F7FD0" }
            GradientStop { position: 0.8; color: "#101E26" }
        }
    }

    ColumnLayout {
        id: content
        spacing: 0
        width: Math.min(page.width - 2 * form.sidePadding, 1280)
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.top: parent.top
        anchors.bottom: parent.bottom

        Brand {
            titleColor: "white"
            Layout.fillWidth: true
            Layout.topMargin: form.brandPadding
            Layout.bottomMargin: form.brandPadding
        }
        Rectangle {
            color: "white"
            opacity: 0.15
            Layout.fillWidth: true
            Layout.preferredHeight: 1
        }
        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.bottomMargin: form.bottomPadding

            RowLayout {
                spacing: form.rowSpacing
                width: Math.min(parent.width, form.rowWidth)
                anchors.centerIn: parent

                ColumnLayout {
                    spacing: 0
                    Layout.fillWidth: true
                    Layout.alignment: Qt.AlignVCenter
                    Text {
                        textFormat: Text.PlainText
                        text: form.texts.headline
                        color: "white"
                        font.pixelSize: form.headlineSize
                        font.weight: Font.DemiBold
                        fontSizeMode: Text.HorizontalFit
                        minimumPixelSize: Math.round(form.headlineSize * 0.8)
                        maximumLineCount: 1
                        elide: Text.ElideRight
                        Layout.fillWidth: true
                    }
                    Text {
                        textFormat: Text.PlainText
                        text: form.texts.headlineAccent
                        color: AppPalette.actionPrimary
                        font.pixelSize: form.headlineSize
                        font.weight: Font.DemiBold
                        fontSizeMode: Text.HorizontalFit
                        minimumPixelSize: Math.round(form.headlineSize * 0.8)
                        maximumLineCount: 1
                        elide: Text.ElideRight
                        Layout.fillWidth: true
                    }
                    Text {
                        textFormat: Text.PlainText
                        text: form.texts.tagline
                        color: "#D4E2E4"
                        font.pixelSize: form.taglineSize
                        fontSizeMode: Text.HorizontalFit
                        minimumPixelSize: Math.round(form.taglineSize * 0.8)
                        maximumLineCount: 1
                        elide: Text.ElideRight
                        Layout.topMargin: 20
                        Layout.fillWidth: true
                    }
                }

                LoginCard {
                    form: page.form
                    Layout.alignment: Qt.AlignVCenter
                }
            }
        }
    }

    TrustSheet { form: page.form }
}
