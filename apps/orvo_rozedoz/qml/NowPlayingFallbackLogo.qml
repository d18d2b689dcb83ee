import QtQuick

// What the cover view shows without a cover of the current track: the station logo, 160 across,
// in the middle of a dark square. `radius` rounds its corners to those of the square around it.
Rectangle {
    objectName: "nowPlayingFallbackLogo"

    color: Theme.artworkSurface

    Image {
        id: logo
        objectName: "nowPlayingFallbackLogoImage"
        anchors.centerIn: parent
        width: 160
        height: width
        source: "qrc:/assets/icons/radio_orvo_logo.svg"
        sourceSize: Qt.size(width, height)
        fillMode: Image.PreserveAspectFit
        smooth: true
    }
}
