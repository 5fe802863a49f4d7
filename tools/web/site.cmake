# Finishes the page in SITE once the program is linked: copies the sounds
# beside it into SITE/data, and writes SITE/index.html from the page's
# template with what it loads: the release's content hash (of the program and
# every sound, asked for with each file so that a browser never mixes two
# releases), the program's size, the sounds the first frames need with their
# sizes, and the music tracks fetched while the game runs, in the order the
# game first plays them.
#   cmake -DSITE=... -DTEMPLATE=... -DDATA=... -DFIRST=a,b -DLATER=c,d -P site.cmake
file(MAKE_DIRECTORY ${SITE}/data)
set(hashes "")
foreach(file quillorb.js quillorb.wasm)
  file(MD5 ${SITE}/${file} hash)
  string(APPEND hashes ${hash})
endforeach()
file(SIZE ${SITE}/quillorb.wasm wasm)

function(list_sounds names out)
  set(rows "")
  foreach(name ${names})
    configure_file(${DATA}/${name}.ogg ${SITE}/data/${name}.ogg COPYONLY)
    file(SIZE ${DATA}/${name}.ogg size)
    file(MD5 ${DATA}/${name}.ogg hash)
    string(APPEND hashes ${hash})
    list(APPEND rows "[\"data/${name}.ogg\", ${size}]")
  endforeach()
  string(JOIN ", " rows ${rows})
  set(${out} "[${rows}]" PARENT_SCOPE)
  set(hashes ${hashes} PARENT_SCOPE)
endfunction()
string(REPLACE "," ";" FIRST ${FIRST})
string(REPLACE "," ";" LATER ${LATER})
list_sounds("${FIRST}" first)
list_sounds("${LATER}" later)

string(MD5 hash "${hashes}")
string(SUBSTRING ${hash} 0 12 hash)
set(RELEASE "{ hash: \"${hash}\", wasm: ${wasm}, first: ${first}, later: ${later} }")
configure_file(${TEMPLATE} ${SITE}/index.html @ONLY)
