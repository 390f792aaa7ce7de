/* A GTK window with one text view, for the typing tests: it starts with the text given as argv[2] (caret at the
   end), writes its whole content to the file argv[1] after every change, and creates argv[1] + ".focused" once
   the view has the keyboard focus (keys sent before then would go elsewhere).
   Every key press it sees is appended to argv[1] + ".keys" as its hardware keycode, one per line.
   With "--crowd N" instead: a window "sayvo-crowd" of N labels, an application with a large accessible tree. */
#include <gtk/gtk.h>
#include <stdio.h>
#include <stdlib.h>

static const char* output_path;

static void on_changed(GtkTextBuffer* buffer, gpointer unused) {
  (void)unused;
  GtkTextIter start, end;
  gtk_text_buffer_get_bounds(buffer, &start, &end);
  gchar* text = gtk_text_buffer_get_text(buffer, &start, &end, FALSE);
  g_file_set_contents(output_path, text, -1, NULL);
  g_free(text);
}

static gboolean on_focus_in(GtkWidget* widget, GdkEvent* event, gpointer unused) {
  (void)widget;
  (void)event;
  (void)unused;
  gchar* marker = g_strconcat(output_path, ".focused", NULL);
  g_file_set_contents(marker, "", 0, NULL);
  g_free(marker);
  return FALSE;
}

static gboolean on_key_press(GtkWidget* widget, GdkEventKey* event, gpointer unused) {
  (void)widget;
  (void)unused;
  gchar* path = g_strconcat(output_path, ".keys", NULL);
  FILE* keys = fopen(path, "a");
  if (keys != NULL) {
    fprintf(keys, "%u\n", event->hardware_keycode);
    fclose(keys);
  }
  g_free(path);
  return FALSE;
}

static int crowd(int labels) {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "sayvo-crowd");
  gtk_window_set_default_size(GTK_WINDOW(window), 300, 300);
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  for (int i = 0; i < labels; ++i) {
    gchar* text = g_strdup_printf("label %d", i);
    gtk_box_pack_start(GTK_BOX(box), gtk_label_new(text), FALSE, FALSE, 0);
    g_free(text);
  }
  GtkWidget* scrolled = gtk_scrolled_window_new(NULL, NULL);
  gtk_container_add(GTK_CONTAINER(scrolled), box);
  gtk_container_add(GTK_CONTAINER(window), scrolled);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  if (argc > 2 && g_strcmp0(argv[1], "--crowd") == 0) return crowd(atoi(argv[2]));
  output_path = argv[1];
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "sayvo-typing-target");
  gtk_window_set_default_size(GTK_WINDOW(window), 600, 300);
  GtkWidget* view = gtk_text_view_new();
  GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(view));
  gtk_text_buffer_set_text(buffer, argc > 2 ? argv[2] : "", -1);
  GtkTextIter end;
  gtk_text_buffer_get_end_iter(buffer, &end);
  gtk_text_buffer_place_cursor(buffer, &end);
  g_signal_connect(buffer, "changed", G_CALLBACK(on_changed), NULL);
  g_signal_connect(view, "focus-in-event", G_CALLBACK(on_focus_in), NULL);
  g_signal_connect(window, "key-press-event", G_CALLBACK(on_key_press), NULL);
  on_changed(buffer, NULL);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  gtk_widget_show_all(window);
  gtk_widget_grab_focus(view);
  gtk_main();
  return 0;
}
