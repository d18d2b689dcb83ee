// Offline comparison of GStreamer's own loudness candidates on the benchmark's programme: each
// filter between decoding and a raw recording, as fast as it goes; prints the CPU time taken.
// Usage: candidates IN.mp3 OUT.raw "FILTER DESCRIPTION" (empty: none)
#include <gst/gst.h>
#include <stdio.h>
#include <time.h>

int main(int argc, char **argv)
{
    gst_init(&argc, &argv);
    if (argc < 4)
        return 2;
    gchar *description = g_strdup_printf(
        "filesrc location=%s ! decodebin ! audioconvert ! audioresample ! "
        "audio/x-raw,format=F32LE,rate=48000,channels=2 ! %s%s audioconvert ! audioresample ! "
        "audio/x-raw,format=S16LE,rate=44100,channels=2 ! filesink location=%s",
        argv[1], argv[3], argv[3][0] ? " !" : "", argv[2]);
    GError *error = NULL;
    GstElement *pipeline = gst_parse_launch(description, &error);
    if (!pipeline) {
        fprintf(stderr, "%s\n", error->message);
        return 1;
    }
    clock_t started = clock();
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    GstBus *bus = gst_element_get_bus(pipeline);
    GstMessage *message = gst_bus_timed_pop_filtered(bus, GST_CLOCK_TIME_NONE,
                                                     GST_MESSAGE_EOS | GST_MESSAGE_ERROR);
    int failed = GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR;
    if (failed) {
        gst_message_parse_error(message, &error, NULL);
        fprintf(stderr, "%s\n", error->message);
    }
    printf("%.3f\n", (double)(clock() - started) / CLOCKS_PER_SEC);
    gst_message_unref(message);
    gst_object_unref(bus);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    return failed;
}
