<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>DiagnosticsLogDialog</name>
    <message>
        <source>Log</source>
        <translation>Protokoll</translation>
    </message>
    <message>
        <source>Nothing has been logged.</source>
        <translation>Es wurde nichts protokolliert.</translation>
    </message>
    <message>
        <source>error</source>
        <translation>Fehler</translation>
    </message>
    <message>
        <source>warning</source>
        <translation>Warnung</translation>
    </message>
    <message>
        <source>info</source>
        <translation>Info</translation>
    </message>
</context>
<context>
    <name>FileListModel</name>
    <message>
        <source>Format</source>
        <translation>Format</translation>
    </message>
    <message>
        <source>Filename</source>
        <translation>Dateiname</translation>
    </message>
    <message>
        <source>Duration</source>
        <translation>Dauer</translation>
    </message>
    <message>
        <source>Bit rate</source>
        <translation>Bitrate</translation>
    </message>
    <message>
        <source>Type</source>
        <translation>Typ</translation>
    </message>
    <message>
        <source>Data rate</source>
        <translation>Datenrate</translation>
    </message>
    <message>
        <source>Compression</source>
        <translation>Kompression</translation>
    </message>
    <message>
        <source>Sample Rate</source>
        <translation>Abtastrate</translation>
    </message>
    <message>
        <source>Channels</source>
        <translation>Kanäle</translation>
    </message>
    <message>
        <source>Bits</source>
        <translation>Bits</translation>
    </message>
    <message>
        <source>Size</source>
        <translation>Größe</translation>
    </message>
    <message>
        <source>State</source>
        <translation>Zustand</translation>
    </message>
</context>
<context>
    <name>MainWindow</name>
    <message>
        <source>Audio files (%1);;All files (*)</source>
        <translation>Audiodateien (%1);;Alle Dateien (*)</translation>
    </message>
    <message>
        <source>Add CD tracks</source>
        <translation>CD-Titel hinzufügen</translation>
    </message>
    <message>
        <source>Add folder…</source>
        <translation>Ordner hinzufügen …</translation>
    </message>
    <message>
        <source>Add files…</source>
        <translation>Dateien hinzufügen …</translation>
    </message>
    <message>
        <source>Remove</source>
        <translation>Entfernen</translation>
    </message>
    <message>
        <source>Remove all</source>
        <translation>Alle entfernen</translation>
    </message>
    <message>
        <source>Open containing folder</source>
        <translation>Übergeordneten Ordner öffnen</translation>
    </message>
    <message>
        <source>Open output folder</source>
        <translation>Ausgabeordner öffnen</translation>
    </message>
    <message>
        <source>Show log…</source>
        <translation>Protokoll anzeigen …</translation>
    </message>
    <message>
        <source>Adding…</source>
        <translation>Wird hinzugefügt …</translation>
    </message>
    <message>
        <source>Adding %1 of %2…</source>
        <translation>%1 von %2 werden hinzugefügt …</translation>
    </message>
    <message>
        <source> Converting starts when all are added.</source>
        <translation> Die Konvertierung beginnt, sobald alle hinzugefügt sind.</translation>
    </message>
    <message>
        <source>adding canceled</source>
        <translation>Hinzufügen abgebrochen</translation>
    </message>
    <message>
        <source>adding canceled; </source>
        <translation>Hinzufügen abgebrochen; </translation>
    </message>
    <message>
        <source>Reading the CD…</source>
        <translation>CD wird gelesen …</translation>
    </message>
    <message>
        <source>CD tracks not added: a conversion is running</source>
        <translation>CD-Titel nicht hinzugefügt: Eine Konvertierung läuft</translation>
    </message>
    <message>
        <source>Added %1 tracks of the CD in %2</source>
        <translation>%1 Titel der CD in %2 hinzugefügt</translation>
    </message>
    <message>
        <source>changes apply to the next run</source>
        <translation>Änderungen gelten ab dem nächsten Durchlauf</translation>
    </message>
    <message>
        <source>A conversion is running. Cancel it and quit?</source>
        <translation>Eine Konvertierung läuft. Abbrechen und beenden?</translation>
    </message>
    <message>
        <source>Nothing on this desktop opens folders; the folder is %1</source>
        <translation>Auf dieser Arbeitsfläche öffnet nichts Ordner; der Ordner ist %1</translation>
    </message>
    <message>
        <source>Source files</source>
        <translation>Quelldateien</translation>
    </message>
    <message>
        <source>The files to convert. Each row tells its state.</source>
        <translation>Die zu konvertierenden Dateien. Jede Zeile nennt ihren Zustand.</translation>
    </message>
    <message>
        <source>Output format</source>
        <translation>Ausgabeformat</translation>
    </message>
    <message>
        <source>The format the files are converted to</source>
        <translation>Das Format, in das die Dateien konvertiert werden</translation>
    </message>
    <message>
        <source>Output folder</source>
        <translation>Ausgabeordner</translation>
    </message>
    <message>
        <source>Where the converted files go</source>
        <translation>Wohin die konvertierten Dateien kommen</translation>
    </message>
    <message>
        <source>Choose the output folder</source>
        <translation>Ausgabeordner wählen</translation>
    </message>
    <message>
        <source>Opens a folder chooser</source>
        <translation>Öffnet eine Ordnerauswahl</translation>
    </message>
    <message>
        <source>Quality</source>
        <translation>Qualität</translation>
    </message>
    <message>
        <source>File progress</source>
        <translation>Fortschritt der Datei</translation>
    </message>
    <message>
        <source>How far the file being converted is</source>
        <translation>Wie weit die Datei in Arbeit ist</translation>
    </message>
    <message>
        <source>Total progress</source>
        <translation>Gesamtfortschritt</translation>
    </message>
    <message>
        <source>How much of all the files&apos; audio is converted</source>
        <translation>Wie viel vom Audio aller Dateien konvertiert ist</translation>
    </message>
    <message>
        <source>File number</source>
        <translation>Dateinummer</translation>
    </message>
    <message>
        <source>The file being converted, of all files</source>
        <translation>Die Datei in Arbeit, von allen Dateien</translation>
    </message>
    <message>
        <source>File percent</source>
        <translation>Prozent der Datei</translation>
    </message>
    <message>
        <source>Total percent</source>
        <translation>Prozent gesamt</translation>
    </message>
    <message>
        <source>Elapsed</source>
        <translation>Verstrichen</translation>
    </message>
    <message>
        <source>Time since the conversion started</source>
        <translation>Zeit seit dem Start der Konvertierung</translation>
    </message>
    <message>
        <source>Remaining</source>
        <translation>Verbleibend</translation>
    </message>
    <message>
        <source>Time the conversion is expected to take still</source>
        <translation>Zeit, die die Konvertierung voraussichtlich noch braucht</translation>
    </message>
    <message>
        <source>Total</source>
        <translation>Gesamt</translation>
    </message>
    <message>
        <source>Time the whole conversion is expected to take</source>
        <translation>Zeit, die die ganze Konvertierung voraussichtlich braucht</translation>
    </message>
    <message>
        <source>Status</source>
        <translation>Status</translation>
    </message>
    <message>
        <source>What the program is doing or last did</source>
        <translation>Was das Programm gerade tut oder zuletzt tat</translation>
    </message>
    <message>
        <source>The bit rate or quality of the converted files</source>
        <translation>Bitrate oder Qualität der konvertierten Dateien</translation>
    </message>
    <message>
        <source>Converts every file in the list; Cancel while a conversion runs</source>
        <translation>Konvertiert alle Dateien der Liste; bricht eine laufende Konvertierung ab</translation>
    </message>
    <message>
        <source>Adds files to the list</source>
        <translation>Fügt der Liste Dateien hinzu</translation>
    </message>
    <message>
        <source>Removes the selected files from the list</source>
        <translation>Entfernt die ausgewählten Dateien aus der Liste</translation>
    </message>
    <message>
        <source>Empties the list</source>
        <translation>Leert die Liste</translation>
    </message>
    <message>
        <source>Settings for the conversion</source>
        <translation>Einstellungen der Konvertierung</translation>
    </message>
    <message>
        <source>Keeps the settings and closes the window</source>
        <translation>Behält die Einstellungen und schließt das Fenster</translation>
    </message>
    <message>
        <source>Closes the window</source>
        <translation>Schließt das Fenster</translation>
    </message>
    <message>
        <source>Stops adding files</source>
        <translation>Beendet das Hinzufügen von Dateien</translation>
    </message>
    <message>
        <source>waiting</source>
        <translation>wartet</translation>
    </message>
    <message>
        <source>decoding</source>
        <translation>wird dekodiert</translation>
    </message>
    <message>
        <source>encoding</source>
        <translation>wird kodiert</translation>
    </message>
    <message>
        <source>converted</source>
        <translation>konvertiert</translation>
    </message>
    <message>
        <source>failed</source>
        <translation>fehlgeschlagen</translation>
    </message>
    <message>
        <source>skipped</source>
        <translation>übersprungen</translation>
    </message>
    <message>
        <source>Several releases match the disc</source>
        <translation>Mehrere Veröffentlichungen passen zur CD</translation>
    </message>
    <message>
        <source>1 file already listed</source>
        <translation>1 Datei ist schon in der Liste</translation>
    </message>
    <message>
        <source>%1 files already listed</source>
        <translation>%1 Dateien sind schon in der Liste</translation>
    </message>
    <message>
        <source>1 file did not convert in the last run.</source>
        <translation>1 Datei wurde im letzten Durchlauf nicht konvertiert.</translation>
    </message>
    <message>
        <source>%1 files did not convert in the last run.</source>
        <translation>%1 Dateien wurden im letzten Durchlauf nicht konvertiert.</translation>
    </message>
    <message>
        <source> Convert only those?

Yes: only those
No: every file in the list</source>
        <translation> Nur diese konvertieren?

Ja: nur diese
Nein: alle Dateien der Liste</translation>
    </message>
    <message>
        <source>loudness %1 LUFS, track gain %2 dB</source>
        <translation>Lautheit %1 LUFS, Titelverstärkung %2 dB</translation>
    </message>
    <message>
        <source>album gain %1 dB</source>
        <translation>Albumverstärkung %1 dB</translation>
    </message>
    <message>
        <source>List totals</source>
        <translation>Summen der Liste</translation>
    </message>
    <message>
        <source>1 file</source>
        <translation>1 Datei</translation>
    </message>
    <message>
        <source>%1 files</source>
        <translation>%1 Dateien</translation>
    </message>
    <message>
        <source>%1, %2 of audio, about %3 as %4</source>
        <translation>%1, %2 Audio, etwa %3 als %4</translation>
    </message>
    <message>
        <source>convert</source>
        <translation>konvertieren</translation>
    </message>
    <message>
        <source>overwrite</source>
        <translation>überschreiben</translation>
    </message>
    <message>
        <source>ask</source>
        <translation>fragen</translation>
    </message>
    <message>
        <source>skip</source>
        <translation>überspringen</translation>
    </message>
    <message>
        <source>fail</source>
        <translation>scheitert</translation>
    </message>
    <message>
        <source>Next run: %1 (%2)</source>
        <translation>Nächster Durchlauf: %1 (%2)</translation>
    </message>
    <message>
        <source>Pause</source>
        <translation>Pause</translation>
    </message>
    <message>
        <source>Lets the files under way finish and starts no new one until Resume</source>
        <translation>Lässt die begonnenen Dateien fertig werden und beginnt bis „Fortsetzen“ keine neue</translation>
    </message>
    <message>
        <source>Resume</source>
        <translation>Fortsetzen</translation>
    </message>
    <message>
        <source>Going on with the next file</source>
        <translation>Weiter mit der nächsten Datei</translation>
    </message>
    <message>
        <source>Pausing: the files under way finish first</source>
        <translation>Pause: die begonnenen Dateien werden noch fertig</translation>
    </message>
    <message>
        <source>Paused: no new file starts until Resume</source>
        <translation>Angehalten: bis „Fortsetzen“ beginnt keine neue Datei</translation>
    </message>
    <message>
        <source>Outputs go to their sources&apos; folders (Options → Names); CD tracks and the playlist go to this folder</source>
        <translation>Ausgaben kommen in die Ordner ihrer Quellen (Optionen → Namen); CD-Titel und die Wiedergabeliste kommen in diesen Ordner</translation>
    </message>
    <message>
        <source>beside each source; CD tracks here</source>
        <translation>neben jeder Quelle; CD-Titel hierher</translation>
    </message>
</context>
<context>
    <name>OptionsCdPage</name>
    <message>
        <source> samples</source>
        <translation> Samples</translation>
    </message>
    <message>
        <source>As the drive offset lists give it, e.g. +6; samples beyond the disc&apos;s ends are silence</source>
        <translation>Wie in den Offset-Listen der Laufwerke angegeben, z. B. +6; Samples jenseits der Enden der CD sind Stille</translation>
    </message>
    <message>
        <source>Read each sector until two reads agree</source>
        <translation>Jeden Sektor lesen, bis zwei Lesungen übereinstimmen</translation>
    </message>
    <message>
        <source>Slower; a track with a sector that never reads the same twice fails</source>
        <translation>Langsamer; ein Titel mit einem Sektor, der nie zweimal gleich gelesen wird, schlägt fehl</translation>
    </message>
    <message>
        <source>Look discs up online (MusicBrainz names, AccurateRip check)</source>
        <translation>CDs online nachschlagen (Namen von MusicBrainz, Prüfung mit AccurateRip)</translation>
    </message>
    <message>
        <source>Read offset of this drive:</source>
        <translation>Lese-Offset dieses Laufwerks:</translation>
    </message>
    <message>
        <source>Fetch the front cover from the Cover Art Archive</source>
        <translation>Vorderseite des Covers aus dem Cover Art Archive holen</translation>
    </message>
    <message>
        <source>With a lookup: every track of the disc gets the chosen release&apos;s front cover</source>
        <translation>Beim Nachschlagen: jeder Titel der CD erhält das Cover der gewählten Veröffentlichung</translation>
    </message>
    <message>
        <source>Find offset</source>
        <translation>Offset finden</translation>
    </message>
    <message>
        <source>Reads the disc in the drive, which AccurateRip must know, and keeps the offset found for this drive; it is used while the read offset is 0</source>
        <translation>Liest die CD im Laufwerk, die AccurateRip kennen muss, und behält den gefundenen Offset für dieses Laufwerk; er gilt, solange der Lese-Offset 0 ist</translation>
    </message>
    <message>
        <source>Keep pre-emphasis (tag it) instead of de-emphasising</source>
        <translation>Pre-Emphasis behalten (als Tag) statt sie auszugleichen</translation>
    </message>
    <message>
        <source>Tracks mastered with pre-emphasis are otherwise de-emphasised by the 50/15 us filter</source>
        <translation>Titel mit Pre-Emphasis werden sonst mit dem 50/15-µs-Filter ausgeglichen</translation>
    </message>
    <message>
        <source>Reading the disc and trying every offset...</source>
        <translation>Die CD wird gelesen und jeder Offset versucht …</translation>
    </message>
    <message>
        <source>%1: %2, kept for this drive</source>
        <translation>%1: %2, für dieses Laufwerk behalten</translation>
    </message>
</context>
<context>
    <name>OptionsCuePage</name>
    <message>
        <source>At the end of the track before</source>
        <translation>Am Ende des vorherigen Titels</translation>
    </message>
    <message>
        <source>At the start of the next track</source>
        <translation>Am Anfang des nächsten Titels</translation>
    </message>
    <message>
        <source>Leave gaps out</source>
        <translation>Pausen weglassen</translation>
    </message>
    <message>
        <source>Always add disc images with a CUE sheet as tracks</source>
        <translation>Abbilder mit CUE-Datei immer als Titel hinzufügen</translation>
    </message>
    <message>
        <source>Gaps between tracks:</source>
        <translation>Pausen zwischen Titeln:</translation>
    </message>
</context>
<context>
    <name>OptionsDialog</name>
    <message>
        <source>General</source>
        <translation>Allgemein</translation>
    </message>
    <message>
        <source>Encoding</source>
        <translation>Kodierung</translation>
    </message>
    <message>
        <source>Loudness</source>
        <translation>Lautheit</translation>
    </message>
    <message>
        <source>Names</source>
        <translation>Namen</translation>
    </message>
    <message>
        <source>CUE sheets</source>
        <translation>CUE-Dateien</translation>
    </message>
    <message>
        <source>CD</source>
        <translation>CD</translation>
    </message>
    <message>
        <source>Choose a SoundFont</source>
        <translation>SoundFont wählen</translation>
    </message>
    <message>
        <source>Files converted at once</source>
        <translation>Gleichzeitig konvertierte Dateien</translation>
    </message>
    <message>
        <source>Options pages</source>
        <translation>Seiten der Optionen</translation>
    </message>
</context>
<context>
    <name>OptionsEncodingPage</name>
    <message>
        <source>The chosen format has no encoding options.</source>
        <translation>Das gewählte Format hat keine Kodierungsoptionen.</translation>
    </message>
    <message>
        <source>MP3</source>
        <translation>MP3</translation>
    </message>
    <message>
        <source>Variable bit rate (VBR)</source>
        <translation>Variable Bitrate (VBR)</translation>
    </message>
    <message>
        <source>VBR quality</source>
        <translation>VBR-Qualität</translation>
    </message>
    <message>
        <source>Sample rate and channels</source>
        <translation>Abtastrate und Kanäle</translation>
    </message>
    <message>
        <source>44100 Hz</source>
        <translation>44100 Hz</translation>
    </message>
    <message>
        <source>48000 Hz</source>
        <translation>48000 Hz</translation>
    </message>
    <message>
        <source>32000 Hz</source>
        <translation>32000 Hz</translation>
    </message>
    <message>
        <source>As the source where the encoder allows</source>
        <translation>Wie die Quelle, soweit der Encoder es erlaubt</translation>
    </message>
    <message>
        <source>Sample rate</source>
        <translation>Abtastrate</translation>
    </message>
    <message>
        <source>Mono</source>
        <translation>Mono</translation>
    </message>
    <message>
        <source>FLAC</source>
        <translation>FLAC</translation>
    </message>
    <message>
        <source>Compression level (0 fastest, 8 smallest)</source>
        <translation>Kompressionsstufe (0 am schnellsten, 8 am kleinsten)</translation>
    </message>
    <message>
        <source>Verify (decode each file and compare)</source>
        <translation>Prüfen (jede Datei dekodieren und vergleichen)</translation>
    </message>
    <message>
        <source>WAV</source>
        <translation>WAV</translation>
    </message>
    <message>
        <source>As the source</source>
        <translation>Wie die Quelle</translation>
    </message>
    <message>
        <source>16-bit</source>
        <translation>16 Bit</translation>
    </message>
    <message>
        <source>24-bit</source>
        <translation>24 Bit</translation>
    </message>
    <message>
        <source>32-bit float</source>
        <translation>32 Bit Gleitkomma</translation>
    </message>
    <message>
        <source>Sample format</source>
        <translation>Sample-Format</translation>
    </message>
    <message>
        <source>Opus</source>
        <translation>Opus</translation>
    </message>
    <message>
        <source>Variable (VBR)</source>
        <translation>Variabel (VBR)</translation>
    </message>
    <message>
        <source>Constrained VBR</source>
        <translation>Begrenzte VBR</translation>
    </message>
    <message>
        <source>Constant (CBR)</source>
        <translation>Konstant (CBR)</translation>
    </message>
    <message>
        <source>Bit rate mode</source>
        <translation>Bitratenmodus</translation>
    </message>
    <message>
        <source>Music</source>
        <translation>Musik</translation>
    </message>
    <message>
        <source>Speech</source>
        <translation>Sprache</translation>
    </message>
    <message>
        <source>Tuned for</source>
        <translation>Abgestimmt auf</translation>
    </message>
    <message>
        <source>WavPack</source>
        <translation>WavPack</translation>
    </message>
</context>
<context>
    <name>OptionsLoudnessPage</name>
    <message>
        <source>Off</source>
        <translation>Aus</translation>
    </message>
    <message>
        <source>Write ReplayGain tags: track gain</source>
        <translation>ReplayGain-Tags schreiben: Titelverstärkung</translation>
    </message>
    <message>
        <source>Write ReplayGain tags: track and album gain</source>
        <translation>ReplayGain-Tags schreiben: Titel- und Albumverstärkung</translation>
    </message>
    <message>
        <source>Normalise to</source>
        <translation>Normalisieren auf</translation>
    </message>
    <message>
        <source> LUFS</source>
        <translation> LUFS</translation>
    </message>
    <message>
        <source>Album and album artist tags</source>
        <translation>Album- und Albuminterpret-Tags</translation>
    </message>
    <message>
        <source>Folder</source>
        <translation>Ordner</translation>
    </message>
    <message>
        <source>An album is the files of one run with the same:</source>
        <translation>Ein Album bilden die Dateien eines Durchlaufs mit gleichen:</translation>
    </message>
    <message>
        <source>Loudness is measured as EBU R128 while converting. Opus files get R128 gains (relative to -23 LUFS) instead of ReplayGain tags. Normalising scales the samples, never above -1 dBTP: a lossless output is then no longer bit-exact to its source.</source>
        <translation>Die Lautheit wird beim Konvertieren nach EBU R128 gemessen. Opus-Dateien erhalten R128-Verstärkungen (bezogen auf -23 LUFS) statt ReplayGain-Tags. Normalisieren skaliert die Samples, nie über -1 dBTP: Eine verlustfreie Ausgabe ist dann nicht mehr bitgenau gleich ihrer Quelle.</translation>
    </message>
    <message>
        <source>each file</source>
        <translation>jede Datei</translation>
    </message>
    <message>
        <source>each album as a whole</source>
        <translation>jedes Album als Ganzes</translation>
    </message>
    <message>
        <source>Normalise each</source>
        <translation>Normalisieren je</translation>
    </message>
</context>
<context>
    <name>OptionsNamesPage</name>
    <message>
        <source>Name outputs</source>
        <translation>Ausgaben benennen</translation>
    </message>
    <message>
        <source>After the source file</source>
        <translation>Nach der Quelldatei</translation>
    </message>
    <message>
        <source>From the tags:</source>
        <translation>Aus den Tags:</translation>
    </message>
    <message>
        <source>Fields: %1. {track:02} pads with zeros; a / makes a folder. A pattern wins over &quot;Keep the folder layout&quot;.</source>
        <translation>Felder: %1. {track:02} füllt mit Nullen auf; ein / legt einen Ordner an. Ein Muster hat Vorrang vor „Ordnerstruktur beibehalten“.</translation>
    </message>
    <message>
        <source>Keeping a library in step</source>
        <translation>Eine Sammlung aktuell halten</translation>
    </message>
    <message>
        <source>Skip files whose output is newer than the source</source>
        <translation>Dateien überspringen, deren Ausgabe neuer als die Quelle ist</translation>
    </message>
    <message>
        <source>Write a playlist in the output folder:</source>
        <translation>Wiedergabeliste in den Ausgabeordner schreiben:</translation>
    </message>
    <message>
        <source>Keep it</source>
        <translation>Behalten</translation>
    </message>
    <message>
        <source>Move it to the trash</source>
        <translation>In den Papierkorb verschieben</translation>
    </message>
    <message>
        <source>After converting a file:</source>
        <translation>Quelldatei nach dem Konvertieren:</translation>
    </message>
    <message>
        <source>Not a pattern: %1</source>
        <translation>Kein gültiges Muster: %1</translation>
    </message>
    <message>
        <source>The first file&apos;s output name shows here once files are added.</source>
        <translation>Hier erscheint der Ausgabename der ersten Datei, sobald Dateien hinzugefügt sind.</translation>
    </message>
    <message>
        <source>First file: %1</source>
        <translation>Erste Datei: %1</translation>
    </message>
    <message>
        <source>Name pattern</source>
        <translation>Namensmuster</translation>
    </message>
    <message>
        <source>Playlist name</source>
        <translation>Name der Wiedergabeliste</translation>
    </message>
    <message>
        <source>When an output file exists already</source>
        <translation>Wenn eine Ausgabedatei schon existiert</translation>
    </message>
    <message>
        <source>Ask</source>
        <translation>Fragen</translation>
    </message>
    <message>
        <source>Keep it (skip the file)</source>
        <translation>Behalten (Datei überspringen)</translation>
    </message>
    <message>
        <source>Overwrite it</source>
        <translation>Überschreiben</translation>
    </message>
    <message>
        <source>In the output folder</source>
        <translation>In den Ausgabeordner</translation>
    </message>
    <message>
        <source>Keep both with a numbered name</source>
        <translation>Beide behalten, die neue mit Nummer im Namen</translation>
    </message>
    <message>
        <source>Write outputs:</source>
        <translation>Ausgaben schreiben:</translation>
    </message>
    <message>
        <source>In the source&apos;s folder</source>
        <translation>In den Ordner der Quelle</translation>
    </message>
    <message>
        <source>CD tracks, which have no folder, go to the output folder</source>
        <translation>CD-Titel haben keinen Ordner und kommen in den Ausgabeordner</translation>
    </message>
</context>
<context>
    <name>QObject</name>
    <message>
        <source>Disc image</source>
        <translation>CD-Abbild</translation>
    </message>
    <message>
        <source>%1 has a CUE sheet. Add its tracks?

Yes: as tracks
No: as one file
Yes to All: as tracks until the program closes (Options → CUE sheets keeps it)
Cancel: add nothing</source>
        <translation>%1 hat eine CUE-Datei. Ihre Titel hinzufügen?

Ja: als Titel
Nein: als eine Datei
Ja, alle: als Titel, bis das Programm schließt (Optionen → CUE-Dateien behält es dauerhaft)
Abbrechen: nichts hinzufügen</translation>
    </message>
</context>
<context>
    <name>ReleaseChoiceDialog</name>
    <message>
        <source>1 track</source>
        <translation>1 Titel</translation>
    </message>
    <message>
        <source>%1 tracks</source>
        <translation>%1 Titel</translation>
    </message>
    <message>
        <source>disc %1 of %2</source>
        <translation>CD %1 von %2</translation>
    </message>
    <message>
        <source>barcode %1</source>
        <translation>Barcode %1</translation>
    </message>
    <message>
        <source>Unknown artist</source>
        <translation>Unbekannter Interpret</translation>
    </message>
    <message>
        <source>Unknown album</source>
        <translation>Unbekanntes Album</translation>
    </message>
    <message>
        <source>Choose the release</source>
        <translation>Veröffentlichung wählen</translation>
    </message>
    <message>
        <source>Several MusicBrainz releases match this disc. Which one names its tracks?</source>
        <translation>Mehrere Veröffentlichungen bei MusicBrainz passen zu dieser CD. Welche benennt ihre Titel?</translation>
    </message>
    <message>
        <source>Releases</source>
        <translation>Veröffentlichungen</translation>
    </message>
    <message>
        <source>Keep the names the disc itself gives (CD-Text)</source>
        <translation>Die Namen der CD selbst behalten (CD-Text)</translation>
    </message>
</context>
<context>
    <name>RunTexts</name>
    <message>
        <source>done</source>
        <translation>fertig</translation>
    </message>
    <message>
        <source>stopped</source>
        <translation>angehalten</translation>
    </message>
    <message>
        <source>canceled</source>
        <translation>abgebrochen</translation>
    </message>
    <message>
        <source>ready</source>
        <translation>bereit</translation>
    </message>
    <message>
        <source>unable to encode file</source>
        <translation>Datei kann nicht kodiert werden</translation>
    </message>
    <message>
        <source>error</source>
        <translation>Fehler</translation>
    </message>
    <message>
        <source>please add files to convert</source>
        <translation>Bitte Dateien zum Konvertieren hinzufügen</translation>
    </message>
    <message>
        <source>warning</source>
        <translation>Warnung</translation>
    </message>
    <message>
        <source>cannot create output folder</source>
        <translation>Ausgabeordner kann nicht angelegt werden</translation>
    </message>
    <message>
        <source>up to date</source>
        <translation>aktuell</translation>
    </message>
    <message>
        <source>unknown failure</source>
        <translation>unbekannter Fehler</translation>
    </message>
    <message>
        <source>%1 converted</source>
        <translation>%1 konvertiert</translation>
    </message>
    <message>
        <source>%1 skipped</source>
        <translation>%1 übersprungen</translation>
    </message>
    <message>
        <source>%1 failed</source>
        <translation>%1 fehlgeschlagen</translation>
    </message>
    <message>
        <source>%1 not started</source>
        <translation>%1 nicht begonnen</translation>
    </message>
    <message>
        <source>%1 up to date</source>
        <translation>%1 aktuell</translation>
    </message>
    <message>
        <source>not an audio file this program reads</source>
        <translation>keine Audiodatei, die dieses Programm lesen kann</translation>
    </message>
    <message>
        <source>empty file name</source>
        <translation>leerer Dateiname</translation>
    </message>
    <message>
        <source>broken link</source>
        <translation>defekte Verknüpfung</translation>
    </message>
    <message>
        <source>is a folder</source>
        <translation>ist ein Ordner</translation>
    </message>
    <message>
        <source>not a regular file</source>
        <translation>keine reguläre Datei</translation>
    </message>
    <message>
        <source>empty file</source>
        <translation>leere Datei</translation>
    </message>
    <message>
        <source>no such file</source>
        <translation>Datei nicht gefunden</translation>
    </message>
    <message>
        <source>out of memory</source>
        <translation>nicht genug Speicher</translation>
    </message>
    <message>
        <source>Converting %1 to %2</source>
        <translation>%1 wird in %2 konvertiert</translation>
    </message>
    <message>
        <source> (%1 is in use by this run)</source>
        <translation> (%1 ist in diesem Durchlauf schon vergeben)</translation>
    </message>
    <message>
        <source>1 file could not be added: </source>
        <translation>1 Datei konnte nicht hinzugefügt werden: </translation>
    </message>
    <message>
        <source>%1 files could not be added: </source>
        <translation>%1 Dateien konnten nicht hinzugefügt werden: </translation>
    </message>
</context>
<context>
    <name>SourceList</name>
    <message>
        <source>Drop audio files or folders here, or press Add.</source>
        <translation>Audiodateien oder Ordner hierher ziehen oder Hinzufügen drücken.</translation>
    </message>
</context>
<context>
    <name>Template</name>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Exit</source>
        <translation>Beenden</translation>
    </message>
    <message>
        <source>Add</source>
        <translation>Hinzufügen</translation>
    </message>
    <message>
        <source>Source</source>
        <translation>Quelle</translation>
    </message>
    <message>
        <source>Destination</source>
        <translation>Ziel</translation>
    </message>
    <message>
        <source>Output format</source>
        <translation>Ausgabeformat</translation>
    </message>
    <message>
        <source>Convert</source>
        <translation>Konvertieren</translation>
    </message>
    <message>
        <source>Progress</source>
        <translation>Fortschritt</translation>
    </message>
    <message>
        <source>Options</source>
        <translation>Optionen</translation>
    </message>
    <message>
        <source>File</source>
        <translation>Datei</translation>
    </message>
    <message>
        <source>Total</source>
        <translation>Gesamt</translation>
    </message>
    <message>
        <source>VBR</source>
        <translation>VBR</translation>
    </message>
    <message>
        <source>Remove</source>
        <translation>Entfernen</translation>
    </message>
    <message>
        <source>Elapsed</source>
        <translation>Verstrichen</translation>
    </message>
    <message>
        <source>Remaining</source>
        <translation>Verbleibend</translation>
    </message>
    <message>
        <source>Output folder</source>
        <translation>Ausgabeordner</translation>
    </message>
    <message>
        <source>Remove all</source>
        <translation>Alle entfernen</translation>
    </message>
    <message>
        <source>Bit rate</source>
        <translation>Bitrate</translation>
    </message>
    <message>
        <source>Status:</source>
        <translation>Status:</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Midi</source>
        <translation>MIDI</translation>
    </message>
    <message>
        <source>Sound font</source>
        <translation>SoundFont</translation>
    </message>
    <message>
        <source>Copy tags and cover art</source>
        <translation>Tags und Cover übernehmen</translation>
    </message>
    <message>
        <source>Go on with the next file when one fails</source>
        <translation>Bei einem Fehler mit der nächsten Datei weitermachen</translation>
    </message>
    <message>
        <source>Keep the folder layout below the added folder</source>
        <translation>Ordnerstruktur unterhalb des hinzugefügten Ordners beibehalten</translation>
    </message>
    <message>
        <source>Files converted at once</source>
        <translation>Dateien gleichzeitig</translation>
    </message>
    <message>
        <source>Licence: GNU GPL, version 3 or later</source>
        <translation>Lizenz: GNU GPL, Version 3 oder neuer</translation>
    </message>
    <message>
        <source>Documentation:</source>
        <translation>Dokumentation:</translation>
    </message>
    <message>
        <source>Yes</source>
        <translation>Ja</translation>
    </message>
    <message>
        <source>No</source>
        <translation>Nein</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>Anhalten</translation>
    </message>
    <message>
        <source>Do this for all conflicts</source>
        <translation>Für alle Konflikte übernehmen</translation>
    </message>
    <message>
        <source>File already exists. Do you want to overwrite?</source>
        <translation>Die Datei existiert bereits. Überschreiben?</translation>
    </message>
    <message>
        <source>Zentavo Audio Converter</source>
        <translation>Zentavo Audio Converter</translation>
    </message>
    <message>
        <source>About Zentavo Audio Converter</source>
        <translation>Über Zentavo Audio Converter</translation>
    </message>
</context>
<context>
    <name>strings</name>
    <message>
        <source>&amp;About Zentavo Audio Converter...</source>
        <translation>Ü&amp;ber Zentavo Audio Converter...</translation>
    </message>
    <message>
        <source>AAC - Advanced Audio Codec</source>
        <translation>AAC - Advanced Audio Codec</translation>
    </message>
    <message>
        <source>ALAC - Advanced Lossless Audio Codec</source>
        <translation>ALAC - Advanced Lossless Audio Codec</translation>
    </message>
    <message>
        <source>FLAC - Free Lossless Audio Codec</source>
        <translation>FLAC - Free Lossless Audio Codec</translation>
    </message>
    <message>
        <source>MP3 - Mpeg-2 Audio Layer III</source>
        <translation>MP3 - Mpeg-2 Audio Layer III</translation>
    </message>
    <message>
        <source>OGG - Ogg Vorbis</source>
        <translation>OGG - Ogg Vorbis</translation>
    </message>
    <message>
        <source>WAV - Waveform Audio</source>
        <translation>WAV - Waveform Audio</translation>
    </message>
    <message>
        <source>WMA - Windows Media Audio</source>
        <translation>WMA - Windows Media Audio</translation>
    </message>
    <message>
        <source>Soundfont</source>
        <translation>SoundFont</translation>
    </message>
    <message>
        <source>Select soundfont</source>
        <translation>SoundFont auswählen</translation>
    </message>
    <message>
        <source>No soundfont loaded</source>
        <translation>Kein SoundFont geladen</translation>
    </message>
    <message>
        <source>Convert</source>
        <translation>Konvertieren</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Bit rate</source>
        <translation>Bitrate</translation>
    </message>
    <message>
        <source>Quality</source>
        <translation>Qualität</translation>
    </message>
    <message>
        <source>OPUS - Opus Interactive Audio Codec</source>
        <translation>OPUS - Opus Interactive Audio Codec</translation>
    </message>
    <message>
        <source>WV - WavPack</source>
        <translation>WV - WavPack</translation>
    </message>
    <message>
        <source>AIFF - Audio Interchange File Format</source>
        <translation>AIFF - Audio Interchange File Format</translation>
    </message>
</context>
</TS>
