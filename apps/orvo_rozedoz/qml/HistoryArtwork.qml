import QtQuick
import OrvoRozedoz

// A history row's thumbnail: a square of `side` with corners of 6, the cover when it loads,
// otherwise the station logo inset by 0.16 of the side (at least 5).
Item {
    id: artwork
    objectName: "historyArtwork"
    required property url coverUrl
    required property real side

    readonly property bool showsCover: cover.status === CoverImage.Ready
    readonly property real logoInset: Math.max(5, 0.16 * side)

    width: side
    height: side

    Rectangle {
        anchors.fill: parent
        radius: 6
        color: Theme.thumbnailSurface
    }

    CoverImage {
        id: cover
        anchors.fill: parent
        radius: 6
        source: artwork.coverUrl
    }

    Image {
        objectName: "historyArtworkLogo"
        visible: !artwork.showsCover
        anchors.fill: parent
        anchors.margins: artwork.logoInset
        source: "qrc:/assets/icons/radio_orvo_logo.svg"
        sourceSize: Qt.size(Math.ceil(width), Math.ceil(height))
        fillMode: Image.PreserveAspectFit
        smooth: true
    }
}
