// The sound server's sink as the player sets it up (500 ms buffer, 100 ms steps), playing a
// steady tone on sink "a" while both sinks' monitors are recorded. After 1.5 s the stream volume
// drops from 1 to 0.5 (cubic), as a volume change does; after 3 s the stream moves to sink "b"
// through the sink's `device` property, as the player does; 3 s later the volume drops to 0.1.
// Prints the wall-clock times of the volume changes and of the move, for output_switch.sh to read
// against the recordings' arrival times.
#include <gst/audio/streamvolume.h>
#include <gst/gst.h>
#include <stdio.h>

static double now(void)
{
    return (double)g_get_real_time() / 1e6;
}

int main(int argc, char **argv)
{
    gst_init(&argc, &argv);
    GstElement *pipeline = gst_parse_launch(
        "audiotestsrc is-live=true wave=sine freq=440 volume=0.5 ! audioconvert ! audioresample ! "
        "pulsesink name=sink device=a buffer-time=500000 latency-time=100000",
        NULL);
    GstElement *sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
    printf("start %.3f\n", now());
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    g_usleep(1500000);
    // The same change on the first output, for comparison.
    printf("volumeA %.3f\n", now());
    gst_stream_volume_set_volume(GST_STREAM_VOLUME(sink), GST_STREAM_VOLUME_FORMAT_CUBIC, 0.5);
    g_usleep(1500000);
    printf("move %.3f\n", now());
    g_object_set(sink, "device", "b", NULL);
    g_usleep(3000000);
    printf("volume %.3f\n", now());
    gst_stream_volume_set_volume(GST_STREAM_VOLUME(sink), GST_STREAM_VOLUME_FORMAT_CUBIC, 0.1);
    g_usleep(2000000);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(sink);
    gst_object_unref(pipeline);
    return 0;
}
