// The debug-texture clean pass: one work group that does no work of its own. Its dispatch and the
// barrier after it order the following Texture::clear of "dbg tex" after the frame's image writes.
layout(local_size_x = 1) in;

void main()
{
}
