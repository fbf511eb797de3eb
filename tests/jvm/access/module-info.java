// The app's package as a named module: native access is then enabled for it
// by name.
module com.velmar.lumarix.photoeditor {
}
